/*
 * Puts the server's certificate to the user on each call, even when verification succeeded, and
 * remembers no answer. confirmServerCertificate turns the certificate into a report, logs it and
 * passes it to askUser, which prefers the dialog helper and falls back to askHost when the dialog
 * cannot be shown. The verification result informs the report and the log but decides nothing.
 * Missing certificates, failures and exceptions all end in a refusal.
 */
#include "ui/confirmServerCertificate.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>

#include "log/CLog.h"
#include "platform/host_abi.h"
#include "base/CTCCallbacks.h"
#include "platform/host_call_clock.h"
#include "ui/CertificateReport.h"
#include "ui/DialogClient.h"

namespace {

constexpr const char kTitle[] = "Server certificate details";
constexpr const char kQuestion[] = "Accept this certificate and connect?";

// Lets unique_ptr give back the reference that SSL_get1_peer_certificate adds.
struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};

// The host's own yes/no box, for when no dialog can be shown.
bool askHost(const CertificateReport& report) {
  std::string text;
  for (const std::string& line : report.lines) text += line + "\n";
  text += "\n";
  text += kQuestion;
  std::string unused;
  bool yes = CTCCallbacks().request(host::kRequestMsgYesNo, kTitle, text, unused);
  getLog().log(yes ? "confirmServerCertificate: accepted by the user"
                   : "confirmServerCertificate: rejected by the user");
  return yes;
}

bool askUser(const CertificateReport& report) {
  // Tested before either way of asking, so the host's box is not used as a way round it.
  if (!CTCCallbacks::mayPrompt()) {
    getLog().log("confirmServerCertificate: the certificate cannot be confirmed during this operation; disconnecting");
    return false;
  }
  if (!dialog::displayAvailable()) {
    getLog().log("confirmServerCertificate: no display for the certificate dialog; asking the host");
    return askHost(report);
  }
  dialog::HelperResult run = dialog::runHelper(dialog::encodeRequest(dialog::CertificateRequest{report.lines}));
  // A helper that never started has asked nothing, so the host may still ask. One that failed
  // later counts as a refusal and is not followed by a second question.
  switch (run.status) {
    case dialog::HelperResult::NotStarted:
      getLog().log("confirmServerCertificate: " + run.reason + "; asking the host");
      return askHost(report);
    case dialog::HelperResult::Failed:
      getLog().log("confirmServerCertificate: " + run.reason + "; disconnecting");
      return false;
    case dialog::HelperResult::Answered:
      break;
  }
  switch (run.answer.outcome) {
    case dialog::Outcome::Accept:
      return true;
    case dialog::Outcome::Unavailable:
      getLog().log("confirmServerCertificate: the dialog helper cannot open the display; asking the host");
      return askHost(report);
    // Only an explicit Accept connects; every outcome not named above refuses.
    default:
      return false;
  }
}

}  // namespace

bool confirmServerCertificate(SSL* ssl) {
  if (!ssl) return false;
  std::unique_ptr<X509, X509Free> certificate(SSL_get1_peer_certificate(ssl));
  if (!certificate || !X509_get_subject_name(certificate.get())) return false;
  try {
    long verifyResult = SSL_get_verify_result(ssl);
    CertificateReport report = buildCertificateReport(certificate.get(), verifyResult);
    CLog& log = getLog();
    log.log("<<<<CERT INFO>>>>");
    for (const std::string& value : report.subjectValues) log.log(value);
    log.log("<<<</CERT INFO>>>>");
    log << "Verify code: " << verifyResult << endLog;
    // The report already holds the text needed, so the certificate is not kept during a wait that
    // may be long.
    certificate.reset();
    // Needs a name: an unnamed temporary would be gone before askUser starts.
    host_call_clock::HostCallPause userAnswers;
    return askUser(report);
  } catch (...) {
    getLog().log("Unexpected exception caught");
    return false;
  }
}

bool expectServerIdentity(SSL* ssl, const std::string& host) {
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // An address literal is matched against the certificate's IP entries.
  if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1) return true;
  return SSL_set1_host(ssl, host.c_str()) == 1;
}

