/*
 * Logs a report on the certificate a TLS peer presented and settles whether the connection goes
 * on. The verification result is consulted first, then the user's remembered decisions, and the
 * user is asked when neither settles it. The question goes to the dialog helper or to the host's
 * yes/no box, and the answer travels back as a Decision that is recorded in the caller's
 * TrustedCertificates. expectServerIdentity has to run before the handshake, because the result
 * read afterwards depends on the name and flags it sets.
 */
#include "ui/confirm_server_certificate.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>
#include <vector>

#include "base/CTCCallbacks.h"
#include "log/CLog.h"
#include "platform/host_abi.h"
#include "base/CTCCallbacks.h"
#include "platform/host_call_clock.h"
#include "ui/CertificateReport.h"
#include "ui/dialog_client.h"
#include "ui/TrustedCertificates.h"
#include "ui/certificate_verification.h"

namespace {

constexpr const char kTitle[] = "Server certificate details";
constexpr const char kQuestion[] = "Accept this certificate and connect?";
constexpr const char kChanged[] = "The server's certificate has changed since you trusted it";
constexpr const char kWho[] = "confirmServerCertificate: ";

// Accept and AlwaysTrust both let the connection go on; they differ in how carryOut records them.
enum class Decision { Disconnect, Accept, AlwaysTrust };

struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};

// Host "::1" with port 21 gives "::1:21", without brackets: fit for messages, not for parsing
// back.
std::string placeOf(const ServerIdentity& server) { return server.host + ":" + std::to_string(server.port); }

// The host's own yes/no box, for when no dialog can be shown: yes accepts
// for this connection, no disconnects.
// `why`: the reasons the certificate is not trusted, for a refusal.
Decision askHost(const dialog::CertificateRequest& question, const std::string& place, const std::string& why) {
  // With nobody to ask, the answer is a refusal, and the log line carries the reasons the user
  // would otherwise have seen.
  if (!CTCCallbacks::canRequest()) {
    getLog().log(std::string(kWho) + "nobody can be asked about the certificate of " + place +
                 " (no dialog, and the host takes no questions); disconnecting: " + why);
    return Decision::Disconnect;
  }
  std::string text;
  if (!question.warning.empty()) text += question.warning + "\n\n";
  for (const std::string& line : question.reportLines) text += line + "\n";
  text += "\n";
  text += kQuestion;
  // The answer is the return value of request; this string just fills its last parameter.
  std::string unused;
  bool yes = CTCCallbacks().request(host::kRequestMsgYesNo, kTitle, text, unused);
  getLog().log(yes ? "confirmServerCertificate: accepted by the user"
                   : "confirmServerCertificate: rejected by the user");
  return yes ? Decision::Accept : Decision::Disconnect;
}

Decision fromDialog(const dialog::Answer& answer, const dialog::CertificateRequest& question,
                    const std::string& place, const std::string& why) {
  switch (answer.outcome) {
    case dialog::Outcome::Accept:
      getLog().log("confirmServerCertificate: accepted by the user");
      return Decision::Accept;
    case dialog::Outcome::AlwaysTrust:
      getLog().log("confirmServerCertificate: accepted by the user, to be trusted always");
      return Decision::AlwaysTrust;
    // The helper ran but showed nothing, so asking the host here does not put the question twice.
    case dialog::Outcome::Unavailable:
      getLog().log("confirmServerCertificate: the dialog helper cannot open the display; asking the host");
      return askHost(question, place, why);
    // Whatever is not an explicit acceptance refuses, including an outcome added later without a
    // case of its own.
    default:
      getLog().log("confirmServerCertificate: rejected by the user");
      return Decision::Disconnect;
  }
}

Decision askUser(const dialog::CertificateRequest& question, const std::string& place, const std::string& why) {
  // Tested before the display, because it rules out the host's box as well as the dialog.
  if (!CTCCallbacks::mayPrompt()) {
    getLog().log(std::string(kWho) + "the certificate of " + place +
                 (question.warning.empty() ? " is not trusted" : " has changed since it was trusted") +
                 " and cannot be confirmed during this operation; disconnecting: " + why);
    return Decision::Disconnect;
  }
  if (!dialog::displayAvailable()) {
    getLog().log("confirmServerCertificate: no display for the certificate dialog; asking the host");
    return askHost(question, place, why);
  }
  dialog::HelperResult run = dialog::runHelper(dialog::encodeRequest(question));
  switch (run.status) {
    case dialog::HelperResult::NotStarted:
      getLog().log(kWho + run.reason + "; asking the host");
      return askHost(question, place, why);
    // The helper did start, so the user may already have seen the question; this counts as a
    // refusal instead of being asked again through the host.
    case dialog::HelperResult::Failed:
      getLog().log(kWho + run.reason + "; disconnecting");
      return Decision::Disconnect;
    case dialog::HelperResult::Answered:
      break;
  }
  return fromDialog(run.answer, question, place, why);
}

// Relies on the order of report.lines: the subject values, then the SHA-1 line, then the rest.
// With 3 subject values, indexes 0 to 3 are passed over and logging resumes at 4; a shorter report
// adds nothing.
void logReport(const CertificateReport& report, long verifyResult) {
  CLog& log = getLog();
  log.log("<<<<CERT INFO>>>>");
  for (const std::string& value : report.subjectValues) log.log(value);
  log.log("<<<</CERT INFO>>>>");
  log << "Verify code: " << verifyResult << endLog;
  // The lines that follow the subject and the SHA-1 line in the report.
  for (size_t i = report.subjectValues.size() + 1; i < report.lines.size(); ++i) log.log(report.lines[i]);
}

// Whether the user's earlier decision settles it; logged either way.
bool decidedEarlier(const TrustedCertificates::Lookup& seen, const std::string& place) {
  if (seen.standing == TrustedCertificates::Standing::TrustedEarlier) {
    getLog().log(std::string(kWho) + "the certificate of " + place + " was trusted earlier (always trust)");
    return true;
  }
  if (seen.standing == TrustedCertificates::Standing::AcceptedEarlier) {
    getLog().log(std::string(kWho) + "the certificate of " + place + " was accepted earlier for this server");
    return true;
  }
  // Every other standing, Changed among them, is left for the user to decide.
  return false;
}

dialog::CertificateRequest questionFor(const CertificateReport& report, const TrustedCertificates::Lookup& seen,
                                       const std::string& place) {
  dialog::CertificateRequest question;
  if (seen.standing == TrustedCertificates::Standing::Changed) {
    getLog().log(std::string(kWho) + kChanged + " (" + place + ")");
    // A warning that is not empty also tells askUser to log "has changed since it was trusted"
    // instead of "is not trusted".
    question.warning = kChanged;
    question.reportLines.push_back("Trusted before: SHA256 " + reportDigestForm(seen.remembered));
    question.reportLines.push_back("Presented now: SHA256 " + reportDigestForm(report.sha256));
  }
  question.reportLines.insert(question.reportLines.end(), report.lines.begin(), report.lines.end());
  return question;
}

// Disconnect leaves the store untouched. When trustAlways fails, the connection still goes on and
// the error is just logged.
bool carryOut(Decision decision, const ServerIdentity& server, const std::string& sha256,
              TrustedCertificates& trusted) {
  if (decision == Decision::Accept) trusted.accept(server, sha256);
  if (decision == Decision::AlwaysTrust) {
    std::string error;
    if (trusted.trustAlways(server, sha256, &error))
      getLog().log(std::string(kWho) + "the certificate of " + placeOf(server) + " is stored in " + trusted.file());
    else
      getLog().log(std::string(kWho) + "the certificate of " + placeOf(server) +
                   " is trusted only until the plugin is unloaded: " + error);
  }
  return decision != Decision::Disconnect;
}

}  // namespace

bool confirmServerCertificate(SSL* ssl, const ServerIdentity& server, TrustedCertificates& trusted) {
  if (!ssl) return false;
  // SSL_get1_peer_certificate hands out a reference of its own, which must be freed here; the
  // connection keeps its own.
  std::unique_ptr<X509, X509Free> certificate(SSL_get1_peer_certificate(ssl));
  if (!certificate || !X509_get_subject_name(certificate.get())) return false;
  try {
    const long verifyResult = SSL_get_verify_result(ssl);
    const CertificateVerification verification = verifyServerCertificate(ssl, server.host);
    const CertificateReport report = buildCertificateReport(certificate.get(), verifyResult, verification.problems);
    // The report holds all that is needed from here on, so the reference is not kept while the
    // user thinks.
    certificate.reset();
    logReport(report, verifyResult);
    const std::string place = placeOf(server);
    if (verification.trusted) {
      getLog().log(std::string(kWho) + "the certificate of " + place + " is trusted");
      return true;
    }
    const TrustedCertificates::Lookup seen = trusted.lookup(server, report.sha256);
    if (decidedEarlier(seen, place)) return true;
    // Created after the early returns, so it spans the wait for the user and the recording of the
    // decision, up to the end of the block.
    host_call_clock::HostCallPause userAnswers;
    std::string why;
    // The separator goes before every problem but the first: "self-signed" and "expired" become
    // "self-signed; expired".
    for (const std::string& problem : verification.problems) why += (why.empty() ? "" : "; ") + problem;
    Decision decision = askUser(questionFor(report, seen, place), place, why);
    return carryOut(decision, server, report.sha256, trusted);
  } catch (...) {
    // An exception while reporting, asking or recording ends as a refusal and does not reach the
    // caller.
    getLog().log("Unexpected exception caught");
    return false;
  }
}

// The returned check holds a share of the store, so the store outlives the caller's own pointer.
// `trusted` must not be null, as each call dereferences it.
ServerCertificateCheck certificateQuestion(std::shared_ptr<TrustedCertificates> trusted) {
  return [trusted](ssl_st* ssl, const ServerIdentity& server) {
    return confirmServerCertificate(ssl, server, *trusted);
  };
}

bool expectServerIdentity(SSL* ssl, const std::string& host) {
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  X509_VERIFY_PARAM_set_hostflags(param, kServerNameFlags);
  // An address literal is matched against the certificate's IP entries.
  if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1) return true;
  return SSL_set1_host(ssl, host.c_str()) == 1;
}
