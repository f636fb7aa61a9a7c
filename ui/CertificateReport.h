// The summary of a server certificate that the user is asked to accept.
#pragma once

#include <openssl/x509.h>

#include <string>
#include <vector>

struct CertificateReport {
  // The lines the dialog lists: one per subject entry ("Common Name: host"),
  // "SHA1 Hash: " and "SHA256 Hash: " with hex pairs each followed by a
  // blank, "Issuer: ", "Valid from: ... until ...", the verification line,
  // and one "Problem: " line per reason the certificate is not trusted.
  std::vector<std::string> lines;
  // The subject values alone, in certificate order, as the log gets them.
  std::vector<std::string> subjectValues;
  // The SHA-256 of the certificate as upper-case hex pairs joined by ':'
  // ("AB:CD:..."), as `openssl x509 -fingerprint -sha256` prints it.
  std::string sha256;
};

// Builds the report of `certificate` (not taken over) with the session's
// verification result and the reasons it is not trusted. Control characters
// in certificate texts are shown as '?', so a crafted name cannot forge
// further lines in the host log.
CertificateReport buildCertificateReport(X509* certificate, long verifyResult,
                                         const std::vector<std::string>& problems = {});

// The label of a subject attribute by OpenSSL object number: "Common Name: ",
// ..., and ": " for any attribute outside the known set.
const char* subjectLabel(int nid);

// "AB:CD:..." -> "AB CD ... " as the report lines show a digest.
std::string reportDigestForm(const std::string& fingerprint);
