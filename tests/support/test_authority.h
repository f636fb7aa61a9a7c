// Certificates for the trust tests: a certificate authority of the test's
// own, server certificates it signs, and self-signed ones, each with the
// names and validity period the test asks for. Made with OpenSSL's API (EC
// P-256 keys, fast to make) and written as PEM files.
#pragma once

#include <string>
#include <vector>

// OpenSSL's types by their structs: this header sits beside connection
// records, whose type enumerator SSL clashes with OpenSSL's SSL typedef.
struct evp_pkey_st;
struct x509_st;

namespace kestrel::test {

struct CertificateFields {
  std::string commonName = "localhost";
  std::vector<std::string> dnsNames = {"localhost"};
  std::vector<std::string> ipAddresses;  // "127.0.0.1"
  // The validity period, in days from now (negative: in the past).
  long validFromDays = -1;
  long validToDays = 30;
  // The digest the issuer signs with ("SHA1" for a weak signature).
  std::string signatureDigest = "SHA256";
  // An RSA key of this many bits; 0 for an EC P-256 key.
  int rsaBits = 0;
};

struct IssuedCertificate {
  std::string certPath;  // PEM certificate
  std::string keyPath;   // PEM private key
  std::string sha256;    // "AB:CD:..." as openssl prints it
};

class TestAuthority {
 public:
  // A new authority "Kestrel Test Authority" whose certificate is written
  // to directory/<stem>.pem. Throws std::runtime_error when OpenSSL fails.
  // `signatureDigest` signs its own certificate.
  TestAuthority(const std::string& directory, const std::string& stem = "authority",
                const std::string& signatureDigest = "SHA256");
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  // The authority's certificate: the file a test trust store holds.
  const std::string& certPath() const { return mCertPath; }

  // A server certificate signed by this authority, as directory/<stem>.pem
  // and .key.
  IssuedCertificate issue(const std::string& stem, const CertificateFields& fields) const;

  // A server certificate signed by its own key.
  static IssuedCertificate selfSigned(const std::string& directory, const std::string& stem,
                                      const CertificateFields& fields);

 private:
  std::string mDirectory;
  std::string mCertPath;
  evp_pkey_st* mKey = nullptr;
  x509_st* mCert = nullptr;
};

}  // namespace kestrel::test
