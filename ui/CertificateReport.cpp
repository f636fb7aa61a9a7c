#include "ui/CertificateReport.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509_vfy.h>

namespace {

std::string printable(const unsigned char* data, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) {
    unsigned char c = data[i];
    text += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
  }
  return text;
}

std::string hexPairs(const unsigned char* digest, unsigned length) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0x0F];
    text += ' ';
  }
  return text;
}

}  // namespace

const char* subjectLabel(int nid) {
  switch (nid) {
    case NID_commonName: return "Common Name: ";
    case NID_countryName: return "Country Name: ";
    case NID_localityName: return "Locality Name: ";
    case NID_stateOrProvinceName: return "State or Province Name: ";
    case NID_organizationName: return "Organization Name: ";
    case NID_organizationalUnitName: return "Organizational Unit Name: ";
    case NID_pkcs9_emailAddress: return "Email Address: ";
    default: return ": ";
  }
}

CertificateReport buildCertificateReport(X509* certificate, long verifyResult) {
  CertificateReport report;
  X509_NAME* subject = X509_get_subject_name(certificate);
  int entries = subject ? X509_NAME_entry_count(subject) : 0;
  for (int i = 0; i < entries; ++i) {
    X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, i);
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
    std::string value = printable(ASN1_STRING_get0_data(data), ASN1_STRING_length(data));
    report.lines.push_back(subjectLabel(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry))) + value);
    report.subjectValues.push_back(value);
  }

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned digestLength = 0;
  if (!X509_digest(certificate, EVP_sha1(), digest, &digestLength)) digestLength = 0;
  report.lines.push_back("SHA1 Hash: " + hexPairs(digest, digestLength));

  if (verifyResult == X509_V_OK)
    report.lines.push_back("Verified");
  else if (verifyResult == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT)
    report.lines.push_back("Certificate is selfsigned");
  else
    report.lines.push_back("Certificate wasn't successfully verified: " + std::to_string(verifyResult));
  return report;
}
