// build/kestrel against the built plugin, as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/plugin/temp_dir.h"
#include "tests/support/scripted_ftp_server.h"

namespace {

struct HostRun {
  int status = -1;
  std::string out, err;
};

// Each test gets a fresh fixture and so its own profile directory. Runs within one test share that
// profile, while stdin, out and err are replaced by each run.
class HostEndToEnd : public ::testing::Test {
 protected:
  // Runs the host with the profile's directories; stdin from `input`.
  HostRun run(const std::string& arguments, const std::string& input = "") {
    return runShell(KESTREL_BINARY_DIR "/kestrel " + arguments, input);
  }
  // A shell command line in the profile's environment.
  HostRun runShell(const std::string& commandLine, const std::string& input = "") {
    dir.write("stdin", input);
    // The redirections belong to the command after the cd, so their relative names lie in the
    // profile directory. Removing both display variables gives the same result on a desktop as on
    // a machine without one.
    const std::string command = "cd " + dir.path() + " && env -u DISPLAY -u WAYLAND_DISPLAY TOTALCMD=" +
                                dir.file("global") + " USERPROFILE=" + dir.file("user") + " " + commandLine +
                                " <stdin >out 2>err";
    HostRun result;
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not the exit code. A shell ended by a signal leaves -1,
    // which no exit code can equal.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = slurp(dir.file("out"));
    result.err = slurp(dir.file("err"));
    return result;
  }
  // A file that cannot be opened reads as an empty string.
  static std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  TempDir dir;
};

TEST_F(HostEndToEnd, RootListingShowsTheConnectionsAndTheInitLines) {
  dir.write("user/kestrel_connections.xml", connectionsXml({"A", "B"}));
  HostRun r = run("ls /");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(" A\n"), std::string::npos) << r.out;
  // A missing B is caught as well: find() then gives npos, the largest size_t, and the next
  // comparison fails.
  EXPECT_LT(r.out.find(" A\n"), r.out.find(" B\n"));
  EXPECT_LT(r.out.find(" B\n"), r.out.find(" Connections\n"));
  // rfind from position 0 can match only at the very start, so nothing may be printed before these
  // two lines.
  EXPECT_EQ(r.err.rfind("[connect] CONNECT /\n[details] Init done!\n", 0), 0u) << r.err;
}

// Without connections the root still offers the editor's entry.
TEST_F(HostEndToEnd, RootWithoutConnectionsListsOnlyThePluginsEntries) {
  HostRun r = run("ls /");
  EXPECT_EQ(r.status, 0) << r.err;
  // Dated (the plugin's start), never "no time", which a host shows as 9999-12-31.
  static const std::regex kListing(
      "-\\?{9} +0 \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d Connections\n"
      "-\\?{9} +0 \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d Quick connect\n");
  // regex_match has to cover the whole output, so a third entry or a changed order fails.
  EXPECT_TRUE(std::regex_match(r.out, kListing)) << r.out;
}

TEST_F(HostEndToEnd, FailuresNameTheHostResultAndStopTheScript) {
  // Without arguments the commands come from stdin, one a line. The profile holds no connections,
  // so /A does not exist for either run of this test.
  HostRun r = run("", "rmdir /A/x\nls /\n");
  EXPECT_NE(r.status, 0);
  const size_t initDone = r.err.find("[details] Init done!\n");
  // Fatal, because the next check adds to this position and npos would wrap round to a small
  // number.
  ASSERT_NE(initDone, std::string::npos) << r.err;
  // The failure has to start exactly where the init line ends, so no other line may come between
  // them.
  EXPECT_EQ(r.err.find("[details] !!!!FsRemoveDir\n"), initDone + std::string("[details] Init done!\n").size())
      << r.err;
  EXPECT_NE(r.err.find("rmdir /A/x: failed (result 0)"), std::string::npos) << r.err;

  r = run("get /A/f.txt local.txt");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("failed with result 3 (read error)"), std::string::npos) << r.err;
}

TEST_F(HostEndToEnd, EditorSaysWhyItCannotOpenWithoutADisplay) {
  HostRun r = run("exec /Connections open");
  // The command itself counts as done although the editor did not open; the reason appears only as
  // an error line.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("go to /"), std::string::npos);
  EXPECT_NE(r.err.find("[error]"), std::string::npos) << r.err;
}

// A server whose banner and names carry terminal controls and bytes that
// are not UTF-8: listed once into files, once on a terminal (a pty).
TEST_F(HostEndToEnd, ServerTextNeverReachesTheOutputRaw) {
  // The names carry a colour sequence, a bell with a title sequence, two bytes that UTF-8 never
  // uses, the control U+009B in its two-byte form, and a valid accented letter that must survive.
  // The literal is split before "2J" because a hex escape would otherwise take in the 2 as a
  // further digit.
  const std::string listing =
      "-rw-r--r--    1 0 0 1 Jan 03 09:00 \x1b[31mred\r\n"
      "-rw-r--r--    1 0 0 1 Jan 03 09:00 bell\x07\x1b]0;title\x07\r\n"
      "-rw-r--r--    1 0 0 1 Jan 03 09:00 bad\xff\xfe\r\n"
      "-rw-r--r--    1 0 0 1 Jan 03 09:00 csi\xc2\x9b" "2J\r\n"
      "-rw-r--r--    1 0 0 1 Jan 03 09:00 caf\xc3\xa9\r\n";
  auto script = [&] {
    kestrel::test::FtpScript s;
    s.send("220 \x1b[2J\x1b[Hwelcome\r\n")
        .respond("USER", "331 pw\r\n")
        .respond("PASS", "230 ok\r\n")
        .respond("PWD", "257 \"/\"\r\n")
        .respond("TYPE I", "200 ok\r\n")
        .respond("CWD /", "250 ok\r\n")
        .expect("PASV")
        .pasv()
        .acceptData()
        .respond("LIST", "150 here\r\n")
        .dataSend(listing)
        .dataClose()
        .send("226 done\r\n");
    return s;
  };
  // One script for each connection: the host is run twice below and logs in anew each time.
  kestrel::test::ScriptedFtpServer server({script(), script()});
  // Written after the server is made, since the connection needs the port it listens on.
  dir.write("user/kestrel_connections.xml",
            "<?xml version=\"1.0\" ?>\n<connections>\n    <connection session=\"A\" host=\"127.0.0.1\" port=\"" +
                std::to_string(server.port()) +
                "\" username=\"u\" password=\"p\" type=\"NONE\" global=\"false\" />\n</connections>\n");

  // The disconnect closes the session before the host exits.
  HostRun files = run("ls /A disconnect /A");
  ASSERT_EQ(files.status, 0) << files.err;
  // `script` runs the host on a pseudo-terminal and copies what it wrote.
  HostRun pty = runShell("script -qec '" KESTREL_BINARY_DIR "/kestrel ls /A disconnect /A' /dev/null");
  // With -e, `script` passes on the exit status of the host it ran, so a failing host shows here.
  ASSERT_EQ(pty.status, 0) << pty.err;

  for (const std::string& output : {files.out, files.err, pty.out}) {
    // These four bytes are not part of any multi-byte UTF-8 character, so they can be searched for
    // singly. 0x9B can be, as in C3 9B, so the next check looks for the pair C2 9B.
    EXPECT_EQ(output.find_first_of("\x1b\x07\xff\xfe"), std::string::npos) << ::testing::PrintToString(output);
    EXPECT_EQ(output.find("\xc2\x9b"), std::string::npos) << ::testing::PrintToString(output);
  }
  EXPECT_NE(files.err.find("welcome"), std::string::npos) << "the banner is shown, made safe";
  // In a file each offending byte is spelled out as \x and two hex digits, so the bell becomes
  // \x07 and U+009B becomes \xc2\x9b. The accented letter passes unchanged.
  EXPECT_NE(files.out.find(" \\x1b[31mred\n"), std::string::npos) << files.out;
  EXPECT_NE(files.out.find(" bell\\x07\\x1b]0;title\\x07\n"), std::string::npos) << files.out;
  EXPECT_NE(files.out.find(" bad\\xff\\xfe\n"), std::string::npos) << files.out;
  EXPECT_NE(files.out.find(" csi\\xc2\\x9b" "2J\n"), std::string::npos) << files.out;
  EXPECT_NE(files.out.find(" caf\xc3\xa9\n"), std::string::npos) << files.out;
  EXPECT_NE(files.err.find("[details] 220 \\x1b[2J\\x1b[Hwelcome\n"), std::string::npos) << files.err;

  EXPECT_NE(pty.out.find(" ?[31mred\r\n"), std::string::npos) << ::testing::PrintToString(pty.out);
  EXPECT_NE(pty.out.find(" bell??]0;title?\r\n"), std::string::npos) << ::testing::PrintToString(pty.out);
  EXPECT_NE(pty.out.find(" bad??\r\n"), std::string::npos) << ::testing::PrintToString(pty.out);
  EXPECT_NE(pty.out.find(" csi?2J\r\n"), std::string::npos) << ::testing::PrintToString(pty.out);
  EXPECT_NE(pty.out.find(" caf\xc3\xa9\r\n"), std::string::npos) << ::testing::PrintToString(pty.out);
  EXPECT_NE(pty.out.find("[details] 220 ?[2J?[Hwelcome\r\n"), std::string::npos) << ::testing::PrintToString(pty.out);
}

}  // namespace

namespace {

TEST_F(HostEndToEnd, ShowPrintsAConnectionsOptionsAndNeverAPassword) {
  dir.write("user/kestrel_connections.xml",
            "<?xml version=\"1.0\" ?>\n<connections>"
            "<connection session='A' host='ftp.example' port='2121' username='u' password='topsecret' "
            "type='AUTH TLS' data_connection='active' active_ports='50000-50100' proxy_type='SOCKS5' "
            "proxy_host='socks.example' proxy_username='pu' proxy_password='proxysecret' list_hidden='false' "
            "post_login='SITE UMASK 022&#10;SITE IDLE 600' start_folder='/var/www' keep_alive='false' "
            "encoding='CP1251'/>"
            "<connection session='B' host='h' username='u' listing='MLSD'/></connections>");
  // The &#10; in post_login is a line break, so its two commands are expected as two adjacent
  // lines. No proxy_port is stored, so the usual one for SOCKS5 is shown, with a note saying so.
  HostRun r = run("show /A");
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* line :
       {"host: ftp.example\n", "port: 2121\n", "password: set\n", "type: AUTH TLS\n", "data_connection: active\n",
        "active_ports: 50000-50100\n", "proxy_type: SOCKS5\n", "proxy_host: socks.example\n",
        "proxy_port: 1080 (the type's usual port)\n", "proxy_password: set\n", "list_hidden: false\n",
        "listing: auto\n", "post_login: SITE UMASK 022\npost_login: SITE IDLE 600\n", "start_folder: /var/www\n",
        "keep_alive: false\n", "encoding: CP1251\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  // Both stored passwords end in "secret" and no other value contains it, so one search covers the
  // two.
  EXPECT_EQ(r.out.find("secret"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;

  // The listing value is matched by case: "MLSD" is refused where "mlsd" is accepted. Showing such
  // a connection still succeeds and tells why it cannot be opened.
  r = run("show /B");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("password: none stored (asked at login)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("listing: \"MLSD\" (unusable)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("cannot be opened: its listing \"MLSD\" is not auto, mlsd or list"), std::string::npos)
      << r.out;

  r = run("show /C");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("no connection is named 'C'"), std::string::npos) << r.err;
}

}  // namespace
