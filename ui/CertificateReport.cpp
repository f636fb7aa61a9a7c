/*
 * Turns an X.509 certificate into the text lines shown to the user, plus the bare subject values
 * and the SHA-256 fingerprint for other uses. buildCertificateReport() walks the subject entries,
 * then adds digests, issuer, validity, the verification result and the caller's problems, in that
 * order. Names pass through printableText() before they enter a line.
 */
#include "ui/CertificateReport.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509_vfy.h>

#include "ui/certificate_verification.h"

namespace {

// The bytes AB 0C give "AB 0C " with a blank and `trailing`, and "AB:0C" with a colon and without
// it. A length of 0 gives an empty string.
std::string hexPairs(const unsigned char* digest, unsigned length, char separator, bool trailing) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0x0F];
    if (trailing || i + 1 < length) text += separator;
  }
  return text;
}

std::string digestOf(X509* certificate, const EVP_MD* kind, char separator, bool trailing) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  // A failed digest leaves an empty text, so the uninitialised buffer is not read.
  if (!X509_digest(certificate, kind, digest, &length)) length = 0;
  return hexPairs(digest, length, separator, trailing);
}

std::string issuerOf(X509* certificate) {
  X509_NAME* issuer = X509_get_issuer_name(certificate);
  BIO* out = BIO_new(BIO_s_mem());
  if (!issuer || !out) {
    // BIO_free() accepts a null pointer, so this also covers a failed BIO_new().
    BIO_free(out);
    return "?";
  }
  // Without ASN1_STRFLGS_ESC_MSB, bytes above 127 are written as they are instead of as backslash
  // escapes, so names in other scripts stay readable.
  X509_NAME_print_ex(out, issuer, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  // `data` points into the BIO's own memory and is not zero-terminated: the text has to be built
  // with `length`, and before BIO_free().
  long length = BIO_get_mem_data(out, &data);
  std::string text = printableText(reinterpret_cast<const unsigned char*>(data), static_cast<int>(length));
  BIO_free(out);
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

// Adds the closing blank that digestOf() writes when `trailing` is set, so both hash lines have
// the same form. An empty fingerprint stays empty.
std::string reportDigestForm(const std::string& fingerprint) {
  std::string text;
  for (char c : fingerprint) text += c == ':' ? ' ' : c;
  return fingerprint.empty() ? text : text + ' ';
}

CertificateReport buildCertificateReport(X509* certificate, long verifyResult,
                                         const std::vector<std::string>& problems) {
  CertificateReport report;
  // The subject, its entries and their data belong to the certificate and must not be freed here.
  X509_NAME* subject = X509_get_subject_name(certificate);
  int entries = subject ? X509_NAME_entry_count(subject) : 0;
  for (int i = 0; i < entries; ++i) {
    X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, i);
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
    std::string value = printableText(ASN1_STRING_get0_data(data), ASN1_STRING_length(data));
    // An attribute type OpenSSL does not know has the number NID_undef and gets the label ": ", so
    // its value is still listed.
    report.lines.push_back(subjectLabel(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry))) + value);
    report.subjectValues.push_back(value);
  }

  report.lines.push_back("SHA1 Hash: " + digestOf(certificate, EVP_sha1(), ' ', true));
  report.sha256 = digestOf(certificate, EVP_sha256(), ':', false);
  // Derived from the stored fingerprint, so the line shown and `sha256` cannot differ.
  report.lines.push_back("SHA256 Hash: " + reportDigestForm(report.sha256));
  report.lines.push_back("Issuer: " + issuerOf(certificate));
  report.lines.push_back("Valid from: " + certificateTime(X509_get0_notBefore(certificate)) + " until " +
                         certificateTime(X509_get0_notAfter(certificate)));

  // Only a self-signed server certificate has its own sentence. Other failures, including a
  // self-signed certificate further up the chain, show OpenSSL's error number.
  if (verifyResult == X509_V_OK)
    report.lines.push_back("Verified");
  else if (verifyResult == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT)
    report.lines.push_back("Certificate is selfsigned");
  else
    report.lines.push_back("Certificate wasn't successfully verified: " + std::to_string(verifyResult));
  // Problems are listed even after "Verified", as the caller may have reasons beyond the chain
  // check.
  for (const std::string& problem : problems) report.lines.push_back("Problem: " + problem);
  return report;
}
