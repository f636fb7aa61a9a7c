#include "ui/certificate_verification.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// Four bytes give dotted decimal, sixteen give IPv6 text, any other length gives "?". The longest
// pieces, ".255" and "ffff", fit in `part` with their terminator.
std::string addressText(const ASN1_OCTET_STRING* address) {
  const unsigned char* bytes = ASN1_STRING_get0_data(address);
  const int length = ASN1_STRING_length(address);
  char part[8];
  std::string text;
  if (length == 4) {
    for (int i = 0; i < 4; ++i) {
      std::snprintf(part, sizeof part, i ? ".%u" : "%u", bytes[i]);
      text += part;
    }
  } else if (length == 16) {
    // The short form the user typed ("::1", RFC 5952): the longest run of
    // two or more zero groups becomes "::".
    unsigned groups[8];
    // The bytes are in network order, so 0x20 0x01 becomes the group 0x2001.
    for (int i = 0; i < 8; ++i) groups[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
    // Starting the length at 1 leaves a single zero group written out as "0". The strict
    // comparison below keeps the first of two equally long runs.
    int runStart = -1, runLength = 1;
    for (int i = 0; i < 8;) {
      int j = i;
      while (j < 8 && groups[j] == 0) ++j;
      if (j - i > runLength) {
        runStart = i;
        runLength = j - i;
      }
      // A non-zero group moves on by one; a zero run is skipped whole, so its tail is not measured
      // again.
      i = j == i ? i + 1 : j;
    }
    // For 2001:db8:0:0:0:0:0:1 the run starts at 2 with length 5: "::" is added, i moves on to 7,
    // and "1" follows without a further colon because the text already ends in one. Eight zero
    // groups give just "::".
    for (int i = 0; i < 8; ++i) {
      if (i == runStart) {
        text += "::";
        i += runLength - 1;
        continue;
      }
      std::snprintf(part, sizeof part, "%x", groups[i]);
      if (!text.empty() && text.back() != ':') text += ':';
      text += part;
    }
  } else {
    text = "?";
  }
  return text;
}

std::string commonName(X509* certificate) {
  X509_NAME* subject = X509_get_subject_name(certificate);
  // Searching from -1 finds the first common name in the subject; a negative index means there is
  // none.
  int at = subject ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
  if (at < 0) return std::string();
  ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
  return printableText(ASN1_STRING_get0_data(data), ASN1_STRING_length(data));
}

// The names and addresses the certificate is for: its subjectAltName entries
// only, as the name check reads them; a common name names nobody.
std::string issuedFor(X509* certificate) {
  std::vector<std::string> names;
  auto* entries =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; entries && i < sk_GENERAL_NAME_num(entries); ++i) {
    const GENERAL_NAME* entry = sk_GENERAL_NAME_value(entries, i);
    if (entry->type == GEN_DNS)
      names.push_back(printableText(ASN1_STRING_get0_data(entry->d.dNSName), ASN1_STRING_length(entry->d.dNSName)));
    else if (entry->type == GEN_IPADD)
      names.push_back(addressText(entry->d.iPAddress));
  }
  GENERAL_NAMES_free(entries);
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

std::string nameProblem(X509* certificate, const std::string& host) {
  const std::string names = certificate ? issuedFor(certificate) : std::string("another name");
  if (!names.empty()) return "issued for " + names + ", not for " + host;
  const std::string name = certificate ? commonName(certificate) : std::string();
  return name.empty() ? "names no server" : "names " + name + " only as its common name, not in subjectAltName";
}

// "SHA1" for a certificate signed with SHA-1, whatever the key type.
std::string signatureDigest(X509* certificate) {
  int digest = NID_undef;
  if (!certificate || !OBJ_find_sigid_algs(X509_get_signature_nid(certificate), &digest, nullptr) ||
      digest == NID_undef)
    return "?";
  return OBJ_nid2sn(digest);
}

// "1024-bit RSA".
std::string keyStrength(X509* certificate) {
  EVP_PKEY* key = certificate ? X509_get0_pubkey(certificate) : nullptr;
  if (!key) return "?";
  const char* type = EVP_PKEY_get0_type_name(key);
  return std::to_string(EVP_PKEY_get_bits(key)) + "-bit " + (type ? type : "key");
}

// Lives on the stack of verifyServerCertificate and is reached by pointer from the callback, so it
// must outlast the X509_verify_cert call.
struct Collected {
  std::string host;
  std::vector<std::string> problems;
};

std::string describe(int code, int depth, X509* certificate, const std::string& host) {
  // Trouble with an authority's own certificate names that authority.
  std::string whose;
  if (depth > 0 && certificate) {
    std::string name = commonName(certificate);
    whose = "the certificate of the authority " + (name.empty() ? std::string("above it") : "\"" + name + "\"") + " ";
  }
  switch (code) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return whose + "expired on " + (certificate ? certificateTime(X509_get0_notAfter(certificate)) : "?");
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return whose + "not yet valid (valid from " +
             (certificate ? certificateTime(X509_get0_notBefore(certificate)) : "?") + ")";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return nameProblem(certificate, host);
    case X509_V_ERR_CA_MD_TOO_WEAK:
      return whose + "signed with a weak algorithm (" + signatureDigest(certificate) + ")";
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_CA_KEY_TOO_SMALL:
      return whose + "has a weak key (" + keyStrength(certificate) + ")";
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      return "self-signed";
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return "issued by an authority that is not trusted";
    default:
      return whose + X509_verify_cert_error_string(code) + " (OpenSSL code " + std::to_string(code) + ")";
  }
}

// Notes the error and lets verification go on, so the next one is seen too.
int collectError(int ok, X509_STORE_CTX* context) {
  // OpenSSL also calls back for certificates that pass; there is nothing to note then.
  if (ok) return 1;
  auto* collected = static_cast<Collected*>(X509_STORE_CTX_get_app_data(context));
  std::string problem = describe(X509_STORE_CTX_get_error(context), X509_STORE_CTX_get_error_depth(context),
                                 X509_STORE_CTX_get_current_cert(context), collected->host);
  std::vector<std::string>& problems = collected->problems;
  // Compared by text, not by code, and appended in the order of discovery.
  if (std::find(problems.begin(), problems.end(), problem) == problems.end()) problems.push_back(problem);
  return 1;
}

// The name the certificate must carry, as the handshake was told, and
// nothing else: an address literal as an address, anything else as a name.
void expectName(X509_VERIFY_PARAM* param, const std::string& host) {
  X509_VERIFY_PARAM_set_hostflags(param, kServerNameFlags);
  if (host.empty()) return;
  if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1) {
    X509_VERIFY_PARAM_set1_host(param, nullptr, 0);
  } else {
    X509_VERIFY_PARAM_set1_ip(param, nullptr, 0);
    X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
  }
}

}  // namespace

std::string printableText(const unsigned char* data, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) {
    unsigned char c = data[i];
    // Bytes from 0x80 up pass unchanged, so UTF-8 names survive. The loop goes by length, so an
    // embedded zero byte shows as '?' instead of ending the text.
    text += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
  }
  return text;
}

std::string certificateTime(const ASN1_TIME* time) {
  struct tm parts = {};
  // The null test matters: ASN1_TIME_to_tm would fill in the current time for a null pointer.
  if (!time || ASN1_TIME_to_tm(time, &parts) != 1) return "?";
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts) == 0) return "?";
  return text;
}

CertificateVerification verifyServerCertificate(SSL* ssl, const std::string& host) {
  CertificateVerification result;
  X509* leaf = ssl ? SSL_get0_peer_certificate(ssl) : nullptr;
  X509_STORE_CTX* context = X509_STORE_CTX_new();
  Collected collected;
  collected.host = host;
  if (!leaf || !context ||
      X509_STORE_CTX_init(context, SSL_CTX_get_cert_store(SSL_get_SSL_CTX(ssl)), leaf,
                          SSL_get_peer_cert_chain(ssl)) != 1) {
    X509_STORE_CTX_free(context);
    result.problems.push_back("could not be verified");
    return result;
  }
  // The handshake's verification again, step by step, for the words only:
  // a server's certificate, the session's own settings and its security
  // level (which SSL_get0_param does not carry), so that a weak key or
  // signature is named as the handshake found it.
  X509_STORE_CTX_set_default(context, "ssl_server");
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context);
  X509_VERIFY_PARAM_set1(param, SSL_get0_param(ssl));
  X509_VERIFY_PARAM_set_auth_level(param, SSL_get_security_level(ssl));
  expectName(param, host);
  X509_STORE_CTX_set_app_data(context, &collected);
  X509_STORE_CTX_set_verify_cb(context, collectError);
  X509_verify_cert(context);
  X509_STORE_CTX_free(context);
  result.problems = std::move(collected.problems);
  // The verdict is the handshake's: whatever it refused is not trusted,
  // also where the words above found nothing to name.
  const long verdict = SSL_get_verify_result(ssl);
  if (verdict != X509_V_OK && result.problems.empty())
    result.problems.push_back(describe(static_cast<int>(verdict), 0, leaf, host));
  result.trusted = verdict == X509_V_OK && result.problems.empty();
  return result;
}
