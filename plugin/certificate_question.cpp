/*
 * Derives the trust file's path from the user's connections directory and builds the certificate
 * check on a new store made with that path.
 */
#include "plugin/certificate_question.h"

#include <memory>

#include "plugin/connection_file_locations.h"
#include "platform/host_path.h"
#include "ui/TrustedCertificates.h"
#include "ui/confirm_server_certificate.h"
#include "ui/trusted_certificates_file.h"

std::string trustedCertificatesPath() {
  std::string directory = connection_file_locations::userDirectory().directory;
  if (directory.empty()) return std::string();
  // back() needs a non-empty string, which the return above ensures.
  if (directory.back() != host::kPathSeparator) directory += host::kPathSeparator;
  return directory + trusted_certificates_file::kFileName;
}

ServerCertificateCheck userCertificateQuestion() {
  return certificateQuestion(std::make_shared<TrustedCertificates>(trustedCertificatesPath()));
}
