// build/kestrel, the command-line host, against real servers as a user runs
// it: a script on standard input that also answers the certificate question.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>

#include "tests/e2e/plugin_with_server.h"
#include "tests/support/shell_command.h"
#include "tests/support/test_authority.h"

namespace kestrel::e2e {
namespace {

using test::FtpServerKind;

struct HostRun {
  int status = -1;
  std::string out, err;
};

// A "progress N% NAME" line with N strictly between 0 and 100.
bool reportsProgressOnTheWay(const std::string& err, const std::string& name) {
  size_t at = 0;
  while ((at = err.find("progress ", at)) != std::string::npos) {
    at += 9;
    const int percent = std::atoi(err.c_str() + at);
    const size_t sign = err.find("% ", at);
    if (sign != std::string::npos && err.compare(sign + 2, name.size(), name) == 0 && percent > 0 && percent < 100)
      return true;
  }
  return false;
}

class CommandLineHost : public PluginWithServer {
 protected:
  // The host with the fixture's profile, standard input from `input`.
  HostRun run(const std::string& arguments, const std::string& input, const std::string& environment = "") {
    writeFile(local("stdin"), input);
    // The host stops at a failed command and exits with the session open;
    // the plugin then abandons it on purpose at unload, which the sanitizer
    // build's leak checker would count against the host's exit status.
    const std::string command = "cd " + mLocalDir + " && env -u DISPLAY -u WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0 " + environment + " TOTALCMD=" +
                                mProfileDir + "/global USERPROFILE=" + mProfileDir + "/user " KESTREL_BINARY_DIR
                                "/kestrel " + arguments + " <stdin >out 2>err";
    const int raw = std::system(command.c_str());
    HostRun result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = readFile(local("out"));
    result.err = readFile(local("err"));
    return result;
  }
  // The answer to the certificate question, where the type asks one.
  std::string certificateAnswer(const char* answer) const {
    return usesTls(GetParam().type) ? std::string(answer) + "\n" : "";
  }
};

TEST_P(CommandLineHost, AScriptedSessionChangesTheServerAndShowsProgress) {
  const std::string big = patterned(2 * 1024 * 1024 + 17);
  mServer->putFile("pics/big.bin", big);
  const std::string onDisk = mServer->putFile("notes.txt", "notes");
  ::chmod(onDisk.c_str(), 0600);
  writeFile(local("upload.txt"), "uploaded by the host");

  HostRun r = run("--echo",
                  "ls /A\n" + certificateAnswer("y") +
                      "get /A/pics/big.bin big.bin\n"
                      "put upload.txt /A/pics/upload.txt\n"
                      "mkdir /A/made\n"
                      "mv /A/pics/upload.txt /A/made/moved.txt\n"
                      "rm /A/notes.txt\n"
                      "disconnect /A\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" pics\n"), std::string::npos) << r.out;
  EXPECT_EQ(readFile(local("big.bin")), big);
  EXPECT_EQ(readFile(served("made/moved.txt")), "uploaded by the host");
  EXPECT_FALSE(exists(served("pics/upload.txt")));
  EXPECT_FALSE(exists(served("notes.txt")));
  // The size came from a listing of the folder: the download reports its
  // way there, not only its end.
  EXPECT_TRUE(reportsProgressOnTheWay(r.err, "big.bin")) << r.err;
  EXPECT_NE(r.err.find("kestrel> mv /A/pics/upload.txt /A/made/moved.txt\n"), std::string::npos);
  EXPECT_NE(r.err.find("[disconnect] Disconnect Done"), std::string::npos);
  if (usesTls(GetParam().type)) {
    EXPECT_NE(r.err.find("[y/N] y\n"), std::string::npos) << r.err;
  }
}

// How many listings of a folder the plugin sent ("[details] LIST",
// "[details] MLSD", with or without options) after the echoed command
// `command` of an --echo run, up to the next command.
int listingsSentFor(const std::string& err, const std::string& command) {
  const size_t from = err.find("kestrel> " + command + "\n");
  if (from == std::string::npos) return -1;
  const size_t to = err.find("kestrel> ", from + 1);
  const std::string part = err.substr(from, to == std::string::npos ? std::string::npos : to - from);
  int count = 0;
  for (const char* listing : {"[details] LIST", "[details] MLSD"})
    for (size_t at = part.find(listing); at != std::string::npos; at = part.find(listing, at + 1)) ++count;
  return count;
}

TEST_P(CommandLineHost, AFolderIsListedOnceForItsGetsAndAgainAfterItChanged) {
  mServer->putFile("a.txt", "first file");
  mServer->putFile("b.txt", "second file");
  writeFile(local("c.txt"), "uploaded, then fetched with its new size");

  HostRun r = run("--echo", "get /A/a.txt a.txt\n" + certificateAnswer("y") +
                                "get /A/b.txt b.txt\n"
                                "put c.txt /A/c.txt\n"
                                "get /A/c.txt c-back.txt\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(local("a.txt")), "first file");
  EXPECT_EQ(readFile(local("b.txt")), "second file");
  EXPECT_EQ(readFile(local("c-back.txt")), "uploaded, then fetched with its new size");
  // The first get lists the folder for the file's record; the second finds
  // its record in that listing.
  EXPECT_EQ(listingsSentFor(r.err, "get /A/a.txt a.txt"), 1) << r.err;
  EXPECT_EQ(listingsSentFor(r.err, "get /A/b.txt b.txt"), 0) << r.err;
  // An upload changed the folder: the get after it lists it again, and the
  // new file's size gives the download's progress its way there.
  EXPECT_EQ(listingsSentFor(r.err, "get /A/c.txt c-back.txt"), 1) << r.err;
}

TEST_P(CommandLineHost, NothingIsReplacedUnasked) {
  mServer->putFile("remote.txt", "the server's version");
  writeFile(local("remote.txt"), "the local version");

  HostRun get = run("get /A/remote.txt remote.txt", certificateAnswer("y"));
  EXPECT_EQ(get.status, 1);
  // The local file is the shorter one: it might be the start of the server's.
  EXPECT_NE(get.err.find("exists and is shorter (result 7 (exists, resume allowed)); use --resume or --overwrite"),
            std::string::npos)
      << get.err;
  EXPECT_EQ(readFile(local("remote.txt")), "the local version");

  HostRun put = run("put remote.txt /A/remote.txt", certificateAnswer("y"));
  EXPECT_EQ(put.status, 1);
  EXPECT_NE(put.err.find("use --overwrite"), std::string::npos) << put.err;
  EXPECT_EQ(readFile(served("remote.txt")), "the server's version");

  HostRun replace = run("put --overwrite remote.txt /A/remote.txt", certificateAnswer("y"));
  EXPECT_EQ(replace.status, 0) << replace.err;
  EXPECT_EQ(readFile(served("remote.txt")), "the local version");
}

TEST_P(CommandLineHost, TouchSetsTheServersTimeInUtc) {
  mServer->putFile("f.txt", "f");
  HostRun touched = run("touch /A/f.txt 2026-03-04T05:06:07Z", certificateAnswer("y"));
  EXPECT_EQ(touched.status, 0) << touched.err;
  struct stat info {};
  ASSERT_EQ(::stat(served("f.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 1772600767);  // 2026-03-04 05:06:07 UTC

  HostRun wrong = run("touch /A/f.txt 2026-03-04", "");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.err.find("the time is not of the form 2026-12-01T10:19:00 (UTC)"), std::string::npos) << wrong.err;
}

// A shorter target is offered for resuming, and --resume continues it.
TEST_P(CommandLineHost, AShorterTargetIsResumedWithResume) {
  const std::string big = patterned(2 * 1024 * 1024 + 17);
  mServer->putFile("big.bin", big);
  writeFile(local("big.bin"), big.substr(0, 1024 * 1024));
  const std::string part = mServer->putFile("up.bin", big.substr(0, 700000));
  writeFile(local("up.bin"), big);

  for (const char* command : {"get /A/big.bin big.bin", "put up.bin /A/up.bin"}) {
    HostRun asked = run(command, certificateAnswer("y"));
    EXPECT_EQ(asked.status, 1) << command;
    EXPECT_NE(asked.err.find("use --resume or --overwrite"), std::string::npos) << asked.err;
  }
  EXPECT_EQ(readFile(local("big.bin")).size(), 1024u * 1024u);
  EXPECT_EQ(readFile(part).size(), 700000u);

  HostRun resumed = run("get --resume /A/big.bin big.bin put --resume up.bin /A/up.bin", certificateAnswer("y"));
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_TRUE(readFile(local("big.bin")) == big);
  EXPECT_TRUE(readFile(part) == big);
}

TEST_P(CommandLineHost, ARefusedCertificateConnectsNothing) {
  if (!usesTls(GetParam().type)) GTEST_SKIP() << "no certificate in plain FTP";
  mServer->putFile("f.txt", "f");
  HostRun r = run("get /A/f.txt f.txt", "n\n");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("[y/N] n\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("failed with result 3 (read error)"), std::string::npos) << r.err;
  EXPECT_FALSE(exists(local("f.txt")));
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::string sha256Of(const std::string& certPath) {
  std::string print =
      test::runShell("openssl x509 -noout -fingerprint -sha256 -in " + test::shellQuote(certPath) + " | sed 's/^.*=//'")
          .output;
  while (!print.empty() && (print.back() == '\n' || print.back() == '\r')) print.pop_back();
  return print;
}

// The yes/no question carries the whole report; "y" holds for the rest of
// the run, so the second login asks nothing.
TEST_P(CommandLineHost, TheQuestionCarriesTheReportAndYesHoldsForTheRun) {
  if (!usesTls(GetParam().type)) GTEST_SKIP() << "no certificate in plain FTP";
  mServer->putFile("f.txt", "f");
  HostRun r = run("ls /A disconnect /A ls /A", "y\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(occurrences(r.err, "[y/N]"), 1u) << r.err;
  for (const char* line : {"\nSHA1 Hash: ", "\nSHA256 Hash: ", "\nIssuer: CN = localhost", "\nValid from: ",
                           "\nCertificate is selfsigned", "\nProblem: self-signed", "Accept this certificate and connect?"})
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  // The test certificate lists 127.0.0.1 among its addresses.
  EXPECT_EQ(r.err.find("\nProblem: issued for"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("accepted earlier for this server"), std::string::npos) << r.err;
}

// What the trust file holds decides: the same certificate goes on without a
// question, another one brings the warning, and "no" keeps the file as it was.
TEST_P(CommandLineHost, AStoredCertificatePassesAndAnotherOneIsAWarning) {
  if (!usesTls(GetParam().type)) GTEST_SKIP() << "no certificate in plain FTP";
  mServer->putFile("f.txt", "f");
  const std::string trustFile = mProfileDir + "/user/kestrel_trusted_certificates.txt";
  const std::string served = sha256Of(mServer->certificate().certPath);
  ASSERT_EQ(served.size(), 95u);
  const std::string port = std::to_string(mServer->port());

  writeFile(trustFile, "127.0.0.1 " + port + " " + served + "\n");
  HostRun trusted = run("get /A/f.txt f.txt", "");
  EXPECT_EQ(trusted.status, 0) << trusted.err;
  EXPECT_EQ(trusted.err.find("[y/N]"), std::string::npos) << trusted.err;
  EXPECT_NE(trusted.err.find("was trusted earlier"), std::string::npos) << trusted.err;

  const std::string other = "00" + served.substr(2);
  writeFile(trustFile, "127.0.0.1 " + port + " " + other + "\n");
  HostRun changed = run("ls /A", "n\n");
  EXPECT_NE(changed.status, 0);
  const size_t warning = changed.err.find("The server's certificate has changed since you trusted it\n");
  EXPECT_NE(warning, std::string::npos) << changed.err;
  EXPECT_LT(warning, changed.err.find("Common Name: ")) << changed.err;
  EXPECT_NE(changed.err.find("Trusted before: SHA256 00"), std::string::npos) << changed.err;
  EXPECT_EQ(readFile(trustFile), "127.0.0.1 " + port + " " + other + "\n");
}

// A certificate from an authority in the trust store that SSL_CERT_FILE
// names, issued for the address: nothing is asked.
TEST_P(CommandLineHost, ACertificateFromATrustedAuthorityAsksNothing) {
  if (!usesTls(GetParam().type)) GTEST_SKIP() << "no certificate in plain FTP";
  mServer->putFile("f.txt", "f");
  const test::TestCertificate& cert = mServer->certificate();
  const std::string keptCert = readFile(cert.certPath), keptKey = readFile(cert.keyPath);
  test::TestAuthority authority(mLocalDir);
  test::CertificateFields fields;
  fields.dnsNames = {};
  fields.ipAddresses = {"127.0.0.1"};
  const test::IssuedCertificate issued = authority.issue("server", fields);
  writeFile(cert.certPath, readFile(issued.certPath));
  writeFile(cert.keyPath, readFile(issued.keyPath));
  mServer->restart();
  HostRun r = run("get /A/f.txt f.txt", "", "SSL_CERT_FILE=" + authority.certPath());
  writeFile(cert.certPath, keptCert);
  writeFile(cert.keyPath, keptKey);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("[y/N]"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Verify code: 0"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(local("f.txt")), "f");

  // Without the authority in the store the same server is a question.
  HostRun untrusted = run("get /A/f.txt g.txt", "n\n");
  EXPECT_NE(untrusted.status, 0);
  EXPECT_NE(untrusted.err.find("Problem: issued by an authority that is not trusted"), std::string::npos)
      << untrusted.err;
}

// An address wherever a path goes: the plugin's Quick connect opens it, with
// the password from the environment, and writes it to no connections file.
TEST_P(CommandLineHost, AnAddressStandsForAPathWithThePasswordFromTheEnvironment) {
  const std::string content = patterned(700000);
  mServer->putFile("pub/data.bin", content);
  const std::string filesBefore = readFile(mProfileDir + "/global/kestrel_connections.xml") +
                                  readFile(mProfileDir + "/user/kestrel_connections.xml");
  const std::string address = std::string(GetParam().type == AUTH_TLS_SECURE ? "ftpes://" : "ftp://") +
                              mServer->user() + "@127.0.0.1:" + std::to_string(mServer->port());

  HostRun r = run("ls " + address + "/pub get " + address + "/pub/data.bin got.bin", certificateAnswer("y"),
                  "KESTREL_PASSWORD=" + std::string(mServer->password()));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" data.bin\n"), std::string::npos) << r.out;
  EXPECT_TRUE(readFile(local("got.bin")) == content);
  // Neither asked for nor shown.
  EXPECT_EQ(r.err.find("Password for"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(mServer->password()), std::string::npos) << r.err;
  EXPECT_EQ(readFile(mProfileDir + "/global/kestrel_connections.xml") +
                readFile(mProfileDir + "/user/kestrel_connections.xml"),
            filesBefore);

  // Without the variable the password is read at a prompt (standard input here).
  HostRun asked = run("ls " + address + "/pub", std::string(mServer->password()) + "\n" + certificateAnswer("y"));
  ASSERT_EQ(asked.status, 0) << asked.err;
  EXPECT_NE(asked.err.find("Password for " + std::string(mServer->user()) + "@127.0.0.1:"), std::string::npos)
      << asked.err;
  EXPECT_NE(asked.out.find(" data.bin\n"), std::string::npos) << asked.out;

  HostRun refused = run("ls ftp://" + std::string(mServer->user()) + ":Typed-Secret@127.0.0.1:" +
                            std::to_string(mServer->port()) + "/",
                        "");
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("leave the password out of the address"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find("Typed-Secret"), std::string::npos) << refused.err;
}

INSTANTIATE_TEST_SUITE_P(TwoServers, CommandLineHost,
                         ::testing::Values(ServerCase{FtpServerKind::Vsftpd, AUTH_TLS_SECURE},
                                           ServerCase{FtpServerKind::PureFtpd, NONE}),
                         caseName);

}  // namespace
}  // namespace kestrel::e2e
