// The summary of a server certificate that the user is asked to accept.
#pragma once

#include <openssl/x509.h>

#include <string>
#include <vector>

struct CertificateReport {
  // The lines the dialog lists: one per subject entry ("Common Name: host"),
  // "SHA1 Hash: " with 20 hex pairs each followed by a blank, and the
  // verification line.
  std::vector<std::string> lines;
  // The subject values alone, in certificate order, as the log gets them.
  std::vector<std::string> subjectValues;
};

// Builds the report of `certificate` (not taken over) with the session's
// verification result. Control characters in subject values are shown as
// '?', so a crafted name cannot forge further lines in the host log.
CertificateReport buildCertificateReport(X509* certificate, long verifyResult);

// The label of a subject attribute by OpenSSL object number: "Common Name: ",
// ..., and ": " for any attribute outside the known set.
const char* subjectLabel(int nid);
