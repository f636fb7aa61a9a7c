// What a connection's options do in the session: hidden entries with
// "LIST -a" and the server that cannot take it, the listing command chosen
// for the connection, the commands after login, the start folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ftp/SessionSettings.h"
#include "tests/ftp/scripted_session_fixture.h"
#include "tests/support/scripted_ftp_server.h"

namespace kestrel::test {
namespace {

// The two listings differ by the .htaccess line alone, so the names a test gets back tell which
// one the session used.
const char kWithHidden[] =
    "-rw-r--r--    1 1001     1001           14 Mar 04  2019 .htaccess\r\n"
    "-rw-r--r--    1 1001     1001            4 Mar 04  2019 index.html\r\n";
const char kWithoutHidden[] = "-rw-r--r--    1 1001     1001            4 Mar 04  2019 index.html\r\n";
// A server that reads "-a" as a name lists that name (ls -l -a of a file).
const char kDashAEntry[] = "-rw-r--r--    1 1001     1001            0 Mar 04  2019 -a\r\n";

// Plays the login up to FEAT and stops there; each test appends the commands it expects next. The
// default reply refuses FEAT, so no MLST is offered and the automatic choice is LIST. Pass other
// features to change that.
FtpScript login(const char* features = "500 FEAT not understood\r\n") {
  FtpScript script;
  script.send("220 ready\r\n")
      .respond("USER", "331 Password please\r\n")
      .respond("PASS", "230 Logged in\r\n")
      .respond("PWD", "257 \"/home/ftp\" is the current directory\r\n")
      .respond("FEAT", features);
  return script;
}

// One listing: the exact command line, then the data and 226.
void listing(FtpScript& script, const std::string& command, const std::string& data) {
  // The data connection is accepted before the listing command is read, and the 226 goes out after
  // the data is closed. Empty data plays an empty folder. The steps are appended to the caller's
  // script, so the order of the calls is the order on the wire.
  script.expect("PASV").pasv().acceptData().expectLine(command).send("150 Here it comes\r\n");
  script.dataSend(data).dataClose().send("226 Transfer complete\r\n");
}

// Shared helpers for the tests below. In them getDirectoryList gives 1 for a listing with entries,
// 0 for an empty folder and -1 for a failure, and an empty server.errors() shows that the session
// kept to the script.
class ScriptedOptions : public ScriptedSessionTest {
 protected:
  // A session with these options, logged in.
  std::unique_ptr<FtpSession> connectedWith(const ScriptedFtpServer& server, const ConnectionOptions& options) {
    // The options are put on the record before connect(), because the login itself already depends
    // on them: the commands after login and the start folder take effect there. A failed connect
    // is reported with EXPECT, since ASSERT cannot be used in a function that returns a value.
    auto session = sessionFor(server);
    mRecord->setOptions(options);
    EXPECT_EQ(session->connect(), 0) << SessionTestEnv::logText();
    return session;
  }
  // Keeps the order of the listing, so comparing with a vector checks the order as well as the
  // names.
  static std::vector<std::string> names(const DirEntryList& entries) {
    std::vector<std::string> result;
    for (const DirEntry& entry : entries) result.push_back(entry.mName);
    return result;
  }
  // Counts log lines that contain the text, not occurrences within a line; a result of 1 therefore
  // means that the message was logged once and not repeated.
  static size_t logged(const std::string& part) {
    const std::vector<std::string> lines = SessionTestEnv::logLines();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    }));
  }
};

TEST_F(ScriptedOptions, HiddenEntriesAreListedWithListDashAByDefault) {
  FtpScript script = login();
  script.respond("CWD /home/ftp", "250 ok\r\n");
  listing(script, "LIST -a", kWithHidden);
  ScriptedFtpServer server(script);
  auto session = connectedWith(server, ConnectionOptions());
  DirEntryList entries;
  ASSERT_EQ(session->getDirectoryList("", entries), 1) << SessionTestEnv::logText();
  EXPECT_EQ(names(entries), (std::vector<std::string>{".htaccess", "index.html"}));
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
}

TEST_F(ScriptedOptions, WithoutHiddenFilesPlainListIsSent) {
  FtpScript script = login();
  script.respond("CWD /home/ftp", "250 ok\r\n");
  // The line is matched whole, so a session that still sent "LIST -a" would not fit the script.
  listing(script, "LIST", kWithoutHidden);
  ScriptedFtpServer server(script);
  ConnectionOptions options;
  options.listHidden = false;
  auto session = connectedWith(server, options);
  DirEntryList entries;
  ASSERT_EQ(session->getDirectoryList("", entries), 1) << SessionTestEnv::logText();
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
}

// A plain LIST kept for the host's operation answers for other names, but
// not for a dot name it may have hidden: SIZE asks for that one.
TEST_F(ScriptedOptions, APlainListingOfTheOperationDoesNotTellADotNameIsMissing) {
  FtpScript script = login();
  script.respond("CWD /home/ftp", "250 ok\r\n");
  listing(script, "LIST", kWithoutHidden);
  // Only .htaccess has a scripted SIZE. A question to the server about new.txt would break the
  // script, so its kMissing has to come from the listing that was kept.
  script.respond("TYPE I", "200 Binary\r\n").respond("SIZE .htaccess", "213 5\r\n");
  ScriptedFtpServer server(script);
  ConnectionOptions options;
  options.listHidden = false;
  auto session = connectedWith(server, options);
  // Set before the listing is fetched, so that the listing belongs to this operation and can
  // answer the fileExists calls below.
  session->setOperation(1);
  DirEntryList entries;
  ASSERT_EQ(session->getDirectoryList("", entries), 1) << SessionTestEnv::logText();
  EXPECT_EQ(session->fileExists("new.txt"), FtpSession::Existence::kMissing);
  EXPECT_EQ(session->fileExists(".htaccess"), FtpSession::Existence::kExists) << SessionTestEnv::logText();
  // The last command shows that .htaccess was really asked for, and not answered from the listing
  // that lacks it.
  EXPECT_EQ(server.commands().back(), "SIZE .htaccess");
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
}

// A server that cannot take "-a" gets plain LIST at once, for the same
// listing and for the rest of the session, with one line saying so.
TEST_F(ScriptedOptions, AServerThatCannotTakeDashAGetsPlainListForTheSession) {
  // Each case plays one way of failing at "LIST -a" and names the log text that must explain it.
  // The first refuses before the data connection is accepted, the second after it, and the third
  // reports success but lists the option as a file. The lambdas capture nothing, which is what
  // lets them convert to the plain function pointer.
  const struct {
    const char* name;
    void (*listAll)(FtpScript&);
    const char* line;
  } cases[] = {
      {"refused", [](FtpScript& s) { s.expect("PASV").pasv().expectLine("LIST -a").send("501 No options\r\n"); },
       "refused LIST -a (501"},
      {"refused after the data connection opened",
       [](FtpScript& s) {
         s.expect("PASV").pasv().acceptData().expectLine("LIST -a").send("550 -a: no such file\r\n");
       },
       "refused LIST -a (550"},
      {"an entry named -a", [](FtpScript& s) { listing(s, "LIST -a", kDashAEntry); }, "listed an entry named -a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one log within this test. Without the reset, lines of an earlier case would
    // be counted too and the counts of 1 below would fail.
    SessionTestEnv::reset();
    FtpScript script = login();
    // One CWD is followed by two listings: the failed "LIST -a" and the plain LIST that replaces
    // it within the same getDirectoryList call. The second folder gets a plain LIST straight away,
    // which shows that the session remembered the outcome.
    script.respond("CWD /home/ftp/dir", "250 ok\r\n");
    c.listAll(script);
    listing(script, "LIST", kWithoutHidden);
    script.respond("CWD /home/ftp", "250 ok\r\n");
    listing(script, "LIST", kWithoutHidden);
    ScriptedFtpServer server(script);
    auto session = connectedWith(server, ConnectionOptions());
    DirEntryList first, second;
    ASSERT_EQ(session->getDirectoryList("dir", first), 1) << SessionTestEnv::logText();
    // In the third case this also shows that the entry named -a from the first answer does not
    // reach the caller.
    EXPECT_EQ(names(first), std::vector<std::string>{"index.html"});
    ASSERT_EQ(session->getDirectoryList("", second), 1) << SessionTestEnv::logText();
    EXPECT_EQ(names(second), std::vector<std::string>{"index.html"});
    EXPECT_EQ(logged(c.line), 1u) << SessionTestEnv::logText();
    EXPECT_EQ(logged("using LIST from now on"), 1u) << SessionTestEnv::logText();
    EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
  }
}

// A data connection that cannot be made is no refusal of "-a": the listing
// fails, and the next one still asks for hidden entries.
TEST_F(ScriptedOptions, AFailedDataConnectionKeepsListDashA) {
  // The 425 comes in reply to "LIST -a" just as the 501 and 550 do in the test above, but here the
  // reply code has to lead to a different outcome. The first call gives -1 with no plain LIST
  // tried, and the second sends "LIST -a" again. No second CWD is scripted, because the session is
  // still in /home/ftp.
  FtpScript script = login();
  script.respond("CWD /home/ftp", "250 ok\r\n")
      .expect("PASV")
      .pasv()
      .expectLine("LIST -a")
      .send("425 Cannot open data connection\r\n");
  listing(script, "LIST -a", kWithHidden);
  ScriptedFtpServer server(script);
  auto session = connectedWith(server, ConnectionOptions());
  DirEntryList failed, entries;
  EXPECT_EQ(session->getDirectoryList("", failed), -1) << SessionTestEnv::logText();
  ASSERT_EQ(session->getDirectoryList("", entries), 1) << SessionTestEnv::logText();
  EXPECT_EQ(names(entries), (std::vector<std::string>{".htaccess", "index.html"}));
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
}

// An empty answer to "LIST -a" may be a server that looked for a folder
// named "-a": plain LIST tells, once per session.
TEST_F(ScriptedOptions, AnEmptyListDashAIsCheckedOnceWithPlainList) {
  {
    SCOPED_TRACE("plain LIST lists entries: LIST from then on");
    FtpScript script = login();
    script.respond("CWD /home/ftp", "250 ok\r\n");
    // Three listings serve two calls. The first call gets nothing from "LIST -a", tries LIST and
    // finds index.html; the second call goes directly to LIST.
    listing(script, "LIST -a", "");
    listing(script, "LIST", kWithoutHidden);
    listing(script, "LIST", kWithoutHidden);
    ScriptedFtpServer server(script);
    auto session = connectedWith(server, ConnectionOptions());
    DirEntryList first, second;
    ASSERT_EQ(session->getDirectoryList("", first), 1) << SessionTestEnv::logText();
    EXPECT_EQ(names(first), std::vector<std::string>{"index.html"});
    ASSERT_EQ(session->getDirectoryList("", second), 1) << SessionTestEnv::logText();
    EXPECT_EQ(logged("using LIST from now on"), 1u) << SessionTestEnv::logText();
    EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
  }
  {
    SCOPED_TRACE("the folder is empty: LIST -a stays, and is not checked again");
    SessionTestEnv::reset();
    FtpScript script = login();
    script.respond("CWD /home/ftp", "250 ok\r\n");
    // Four listings serve three calls. The first call sends "LIST -a" and LIST, both empty, and
    // returns 0. The second sends "LIST -a" alone and accepts the empty answer, also 0. The third
    // finds both entries, hidden one included.
    listing(script, "LIST -a", "");
    listing(script, "LIST", "");
    listing(script, "LIST -a", "");
    listing(script, "LIST -a", kWithHidden);
    ScriptedFtpServer server(script);
    auto session = connectedWith(server, ConnectionOptions());
    DirEntryList first, second, third;
    EXPECT_EQ(session->getDirectoryList("", first), 0) << SessionTestEnv::logText();
    EXPECT_EQ(session->getDirectoryList("", second), 0) << SessionTestEnv::logText();
    ASSERT_EQ(session->getDirectoryList("", third), 1) << SessionTestEnv::logText();
    EXPECT_EQ(names(third), (std::vector<std::string>{".htaccess", "index.html"}));
    // No switch may be announced, since the plain LIST found nothing that "LIST -a" had missed.
    EXPECT_EQ(logged("from now on"), 0u) << SessionTestEnv::logText();
    EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
  }
}

// A multi-line FTP reply: "211-" opens it, the feature line starts with a space, and "211 " with a
// space closes it. A server announces MLSD through the MLST feature, so there is no separate line
// for it.
const char kMlstFeatures[] = "211-Features:\r\n MLST type*;size*;modify*;\r\n211 End\r\n";

// The listing command chosen for the connection goes before what FEAT says.
TEST_F(ScriptedOptions, TheListingCommandOfTheConnection) {
  // One MLSD line: facts ended by semicolons, then a space, then the name.
  const char kMachineListing[] = "type=file;size=4;modify=20190304000000; index.html\r\n";
  // The first two cases set the choice against what FEAT says, in both directions; the third
  // leaves it to FEAT. Together with the earlier tests, where FEAT is refused and "LIST -a"
  // follows, this covers both outcomes of the automatic choice.
  const struct {
    const char* name;
    ListingMethod method;
    const char* features;
    const char* command;
    const char* data;
  } cases[] = {
      {"list, although the server offers MLST", ListingMethod::kList, kMlstFeatures, "LIST -a", kWithHidden},
      {"mlsd, although FEAT lists nothing", ListingMethod::kMlsd, "500 FEAT not understood\r\n", "MLSD",
       kMachineListing},
      {"auto with MLST", ListingMethod::kAuto, kMlstFeatures, "MLSD", kMachineListing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionTestEnv::reset();
    FtpScript script = login(c.features);
    script.respond("CWD /home/ftp", "250 ok\r\n");
    // The command is matched whole, so the MLSD cases also check that no "-a" is added to it,
    // although hidden entries are on by default.
    listing(script, c.command, c.data);
    ScriptedFtpServer server(script);
    ConnectionOptions options;
    options.listing = c.method;
    auto session = connectedWith(server, options);
    DirEntryList entries;
    ASSERT_EQ(session->getDirectoryList("", entries), 1) << SessionTestEnv::logText();
    EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
  }
}

// MLSD chosen for the connection is not replaced by LIST when it fails.
TEST_F(ScriptedOptions, ARefusedMlsdChosenForTheConnectionIsAFailedListing) {
  FtpScript script = login();
  // The script ends at the 500. A fallback to LIST would find no step to answer it, and the call
  // has to return -1.
  script.respond("CWD /home/ftp", "250 ok\r\n").expect("PASV").pasv().expectLine("MLSD").send("500 Unknown\r\n");
  ScriptedFtpServer server(script);
  ConnectionOptions options;
  options.listing = ListingMethod::kMlsd;
  auto session = connectedWith(server, options);
  DirEntryList entries;
  EXPECT_EQ(session->getDirectoryList("", entries), -1) << SessionTestEnv::logText();
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
  const std::vector<std::string> sent = server.commands();
  // rfind with position 0 is a test for a prefix, so "LIST -a" would be counted as well as plain
  // LIST.
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& c) { return c.rfind("LIST", 0) == 0; }), 0)
      << ::testing::PrintToString(sent);
}

// Each command after login goes out at every login with its reply logged; a
// refusal is logged and the login goes on; a command the session relies on
// not being sent ("quote" refuses them too) is never sent.
TEST_F(ScriptedOptions, CommandsAfterLoginAreSentAtEachLoginAndRefusalsChangeNothing) {
  // Only the three commands that may go out are scripted. NOOP comes after the refused SITE and
  // after the two withheld commands in the option text, so it proves that neither stops the rest.
  FtpScript script = login();
  script.expectLine("SITE UMASK 022")
      .send("200 UMASK set to 022\r\n")
      .expectLine("SITE IDLE 7200")
      .send("500 Unknown SITE command\r\n")
      .expectLine("NOOP")
      .send("200 NOOP ok\r\n")
      .respond("CWD /home/ftp", "250 ok\r\n");
  listing(script, "LIST -a", kWithHidden);
  ScriptedFtpServer server(script);
  ConnectionOptions options;
  // The text mixes CRLF and LF endings and holds a blank line and leading spaces. It has to come
  // out as five commands: the blank line is skipped, and "  CWD /elsewhere" is recognised as CWD
  // despite its indent. CWD and PASV would upset the folder and the data connection that the
  // session keeps track of.
  options.postLogin = "SITE UMASK 022\r\nSITE IDLE 7200\n\n  CWD /elsewhere\nPASV\nNOOP\n";
  auto session = connectedWith(server, options);
  DirEntryList entries;
  ASSERT_EQ(session->getDirectoryList("", entries), 1) << SessionTestEnv::logText();
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
  // The expected text names the verb alone, SITE, and then the server's reply; the arguments are
  // not part of it.
  EXPECT_TRUE(SessionTestEnv::logContains("replied to SITE: 200 UMASK set to 022")) << SessionTestEnv::logText();
  EXPECT_TRUE(SessionTestEnv::logContains("refused SITE: 500 Unknown SITE command")) << SessionTestEnv::logText();
  EXPECT_TRUE(SessionTestEnv::logContains("after login CWD is not sent")) << SessionTestEnv::logText();
  EXPECT_TRUE(SessionTestEnv::logContains("after login PASV is not sent")) << SessionTestEnv::logText();
  // The argument of a refused command stays out of the log.
  EXPECT_FALSE(SessionTestEnv::logContains("/elsewhere")) << SessionTestEnv::logText();
}

TEST_F(ScriptedOptions, CommandsAfterLoginAreSentAgainAfterAReconnect) {
  FtpScript script = login();
  // The server drops the control connection right after the first login, so the next call finds it
  // gone and has to log in again with the second script.
  script.expectLine("SITE UMASK 022").send("200 ok\r\n").closeControl();
  FtpScript again = login();
  again.expectLine("SITE UMASK 022").send("200 ok\r\n").respond("CWD /home/ftp", "250 ok\r\n");
  listing(again, "LIST -a", kWithHidden);
  ScriptedFtpServer server({script, again});
  ConnectionOptions options;
  options.postLogin = "SITE UMASK 022";
  auto session = connectedWith(server, options);
  // Waits until the first script, with its close at the end, has been played. Without this the
  // listing could start while the old connection is still open, and the result would depend on
  // timing.
  ASSERT_TRUE(server.waitUntilPlayed(0, std::chrono::seconds(10)));
  DirEntryList entries;
  ASSERT_EQ(session->getDirectoryList("", entries), 1) << SessionTestEnv::logText();
  // One call made both the reconnect and the listing. The second script expects the SITE line
  // before the CWD, so the commands after login are repeated before the interrupted work goes on.
  EXPECT_EQ(server.connectionsAccepted(), 2);
  EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
}

// The start folder is the connection's root in place of the PWD at login; a
// relative one is taken from the PWD.
TEST_F(ScriptedOptions, TheStartFolderIsTheRootOfEveryPath) {
  const struct {
    const char* folder;
    // Each folder is joined with "site". "/var/www" and "/var/www/" both give /var/www/site, so a
    // slash at the end is not doubled. The relative "www" is first put under the PWD /home/ftp,
    // which gives /home/ftp/www/site.
    const char* cwd;
  } cases[] = {{"/var/www", "CWD /var/www/site"}, {"/var/www/", "CWD /var/www/site"}, {"www", "CWD /home/ftp/www/site"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    SessionTestEnv::reset();
    FtpScript script = login();
    script.expectLine(c.cwd).send("250 ok\r\n");
    listing(script, "LIST -a", kWithHidden);
    ScriptedFtpServer server(script);
    ConnectionOptions options;
    options.startFolder = c.folder;
    auto session = connectedWith(server, options);
    DirEntryList entries;
    ASSERT_EQ(session->getDirectoryList("site", entries), 1) << SessionTestEnv::logText();
    EXPECT_TRUE(server.errors().empty()) << ::testing::PrintToString(server.errors());
  }
}

// Active data connections would go around a proxy: nothing is sent, not
// even to the proxy.
TEST_F(ScriptedOptions, ActiveModeThroughAProxySendsNothing) {
  ConnectionOptions options;
  options.proxyType = ProxyType::kSocks5;
  options.proxyHost = "127.0.0.1";
  options.proxyPort = 1;
  options.dataConnection = DataConnection::kActive;
  SessionTestEnv::reset();
  ScriptedFtpServer server(login());
  // connectedWith cannot be used here, because it expects connect() to succeed.
  auto session = sessionFor(server);
  mRecord->setOptions(options);
  EXPECT_EQ(session->connect(), -1);
  // A proxy that cannot be reached could also end in -1; the log text shows that the combination
  // of options was what stopped the connection.
  EXPECT_TRUE(SessionTestEnv::logContains("active data connections cannot go through the SOCKS5 proxy"))
      << SessionTestEnv::logText();
  EXPECT_EQ(server.connectionsAccepted(), 0);
}

// The record's data-connection choice is what the session's transfers use.
TEST(SessionSettingsOfARecord, CarryTheDataConnectionChoice) {
  // Needs no server: only the conversion from record to settings is checked, with a fresh record
  // for each case so that nothing carries over.
  struct Case {
    DataConnection chosen;
    DataConnectionMode mode;
  } cases[] = {{DataConnection::kPassive, DataConnectionMode::passive},
               {DataConnection::kActive, DataConnectionMode::active},
               {DataConnection::kAuto, DataConnectionMode::automatic}};
  for (const Case& c : cases) {
    CConnectionMetadata record;
    ConnectionOptions options;
    options.dataConnection = c.chosen;
    // The port range and the address are set for all three modes, passive included, so they must
    // be carried over whatever the mode is.
    options.activePortFirst = 50000;
    options.activePortLast = 50100;
    options.activeAddress = "192.0.2.7";
    record.setOptions(options);
    const SessionSettings settings = sessionSettingsOf(record);
    EXPECT_EQ(settings.dataConnection.mode, c.mode);
    EXPECT_EQ(settings.dataConnection.firstPort, 50000);
    EXPECT_EQ(settings.dataConnection.lastPort, 50100);
    EXPECT_EQ(settings.dataConnection.announcedAddress, "192.0.2.7");
  }
}

TEST(SessionSettingsOfARecord, CarryTheProxyAndItsLogin) {
  struct Case {
    ProxyType chosen;
    ProxyKind kind;
    // The proxy port is left unset in the options, so effectivePort() has to supply the usual one
    // for the kind of proxy, for example 1080 for SOCKS5 and 8080 for HTTP.
    uint16_t usualPort;
  } cases[] = {{ProxyType::kSocks4a, ProxyKind::kSocks4a, 1080},
               {ProxyType::kSocks5, ProxyKind::kSocks5, 1080},
               {ProxyType::kHttp, ProxyKind::kHttp, 8080},
               {ProxyType::kUserAtHost, ProxyKind::kUserAtHost, 21}};
  for (const Case& c : cases) {
    CConnectionMetadata record;
    ConnectionOptions options;
    options.proxyType = c.chosen;
    // An IPv6 address may be given in brackets; the settings must hold it without them, as "::1".
    options.proxyHost = "[::1]";
    options.proxyUsername = "proxy user";
    options.proxyPassword = "proxy secret";
    record.setOptions(options);
    const SessionSettings settings = sessionSettingsOf(record);
    EXPECT_EQ(settings.proxy.type, c.kind);
    EXPECT_EQ(settings.proxy.host, "::1");
    EXPECT_EQ(settings.proxy.effectivePort(), c.usualPort);
    EXPECT_EQ(settings.proxy.username, "proxy user");
    EXPECT_EQ(settings.proxy.password, "proxy secret");
  }
  // A record with default options must give a proxy that counts as not configured, so that its
  // connections go directly to the server.
  EXPECT_FALSE(sessionSettingsOf(CConnectionMetadata()).proxy.configured());
}

}  // namespace
}  // namespace kestrel::test
