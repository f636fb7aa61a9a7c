// A server that writes names in a legacy code page: vsftpd serves whatever
// bytes its disk holds, and proftpd does too while offering UTF8 in FEAT.
// With the connection's code page set, the names are listed as the right
// characters, and a download, an upload, a rename and a delete reach the
// same bytes on the server's disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ftp/session_test_env.h"
#include "tests/support/real_ftp_server.h"
#include "tests/support/temp_dir.h"

namespace kestrel::test {
namespace {

// One server and code page with four names, each given twice, so that the test can speak UTF-8 to
// the session and look at the disk in raw bytes. Both forms must spell the same text under
// `encoding`: in the Latin-1 row the single byte E9 on disk answers to the two bytes C3 A9.
struct PageCase {
  const char* label;
  const char* encoding;
  FtpServerKind server;
  // Each name as the server's disk holds it, then as UTF-8.
  const char* folderBytes;
  const char* folder;
  const char* fileBytes;
  const char* file;
  const char* renamedBytes;
  const char* renamed;
  const char* uploadedBytes;
  const char* uploaded;
};

// "Gr\xF6\xDF" "e" is written as two literals because a hex escape takes every hex digit that
// follows it: joined, the "e" would become part of the escape. Split a new name the same way when
// a letter from a to f comes after an escape.
const PageCase kCases[] = {
    {"Cp1251Vsftpd", "CP1251", FtpServerKind::Vsftpd, "\xCF\xE0\xEF\xEA\xE0",
     "\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0", "\xCF\xF0\xE8\xE2\xE5\xF2.txt",
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt", "\xCC\xE8\xF0.txt", "\xD0\x9C\xD0\xB8\xD1\x80.txt",
     "\xA8\xE6.txt", "\xD0\x81\xD0\xB6.txt"},
    {"Latin1Vsftpd", "ISO-8859-1", FtpServerKind::Vsftpd, "Gr\xF6\xDF" "e", "Gr\xC3\xB6\xC3\x9F" "e",
     "caf\xE9.txt", "caf\xC3\xA9.txt", "na\xEFve.txt", "na\xC3\xAFve.txt", "\xC5ngstr\xF6m.txt",
     "\xC3\x85ngstr\xC3\xB6m.txt"},
    // proftpd offers UTF8: the chosen page must keep it from being asked for.
    {"Cp1251Proftpd", "CP1251", FtpServerKind::Proftpd, "\xCF\xE0\xEF\xEA\xE0",
     "\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0", "\xCF\xF0\xE8\xE2\xE5\xF2.txt",
     "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.txt", "\xCC\xE8\xF0.txt", "\xD0\x9C\xD0\xB8\xD1\x80.txt",
     "\xA8\xE6.txt", "\xD0\x81\xD0\xB6.txt"},
};

// lstat does not follow links, so a dangling link still counts as present. Any failure reads as
// absent, a missing parent folder included.
bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// A file that cannot be opened gives an empty string, not an error. The checks below compare with
// non-empty content, so a missing file still fails them.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sorted, so the order in which a server lists does not matter. Duplicates are kept: an entry
// listed twice fails the comparison.
std::vector<std::string> namesIn(const DirEntryList& entries) {
  std::vector<std::string> names;
  for (const DirEntry& entry : entries) names.push_back(entry.mName);
  std::sort(names.begin(), names.end());
  return names;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PageCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const PageCase& c, std::ostream* out) { *out << c.label; }

// The server and the record are members, so they outlive the session, which is a local of the test
// body and was handed only a raw pointer to the record.
class RealServerCodePage : public ::testing::TestWithParam<PageCase> {
 protected:
  void SetUp() override { SessionTestEnv::reset(); }
  void TearDown() override {
    // mServer is still null if the test ended before startServer().
    if (HasFailure() && mServer)
      std::cerr << "host log:\n" << SessionTestEnv::logText() << "server log:\n" << mServer->readLog();
  }

  void startServer(FtpServerKind kind) {
    RealFtpServerOptions options;
    options.kind = kind;
    mServer = std::make_unique<RealFtpServer>(options);
  }
  // Needs startServer() first, for the port and the login. The encoding is put on the record
  // before the session is made, so it is known from the first command on. A failed login is only
  // recorded here, since ASSERT_EQ cannot be used in a function that returns a value.
  std::unique_ptr<FtpSession> connected(const std::string& encoding) {
    mRecord = makeRecord("127.0.0.1", mServer->port(), mServer->user(), mServer->password(), NONE);
    ConnectionOptions options;
    options.encoding = encoding;
    mRecord->setOptions(options);
    auto session = makeSession(mRecord.get());
    EXPECT_EQ(session->connect(), 0);
    session->setTransferType("I");
    return session;
  }
  // Takes names as the disk holds them; a UTF-8 name here would point at a different file.
  std::string onDisk(const std::string& folder, const std::string& name) const {
    return mServer->rootDir() + "/" + folder + "/" + name;
  }

  std::unique_ptr<RealFtpServer> mServer;
  std::unique_ptr<CConnectionMetadata> mRecord;
  TempDir mLocal{"kestrel-code-page"};
};

// The steps build on each other: the downloaded copy is the source of the upload, and the renamed
// file is the one deleted. Names go to the session in UTF-8, while each check on disk uses the raw
// bytes, so a wrong conversion cannot cancel itself out.
TEST_P(RealServerCodePage, NamesAreListedAsTheirCharactersAndEveryCommandReachesTheSameBytes) {
  const PageCase& c = GetParam();
  startServer(c.server);
  const std::string content = "bytes of the file\n";
  mServer->putFile(std::string(c.folderBytes) + "/" + c.fileBytes, content);
  mServer->putFile("ascii.txt", "plain\n");
  auto session = connected(c.encoding);

  DirEntryList root;
  ASSERT_EQ(session->getDirectoryList("", root), 1);
  std::vector<std::string> expected{"ascii.txt", c.folder};
  // The place of the folder depends on its first byte: "G" (47) sorts before the "a" (61) of
  // ascii.txt, D0 after it.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesIn(root), expected);
  const std::string folder = c.folder;
  DirEntryList inside;
  ASSERT_EQ(session->getDirectoryList(folder, inside), 1);
  EXPECT_EQ(namesIn(inside), std::vector<std::string>{c.file});

  const std::string local = mLocal.path() + "/got.txt";
  ASSERT_EQ(session->GetFile(folder + "/" + c.file, local, 1, nullptr), 0);
  EXPECT_EQ(readFile(local), content);

  ASSERT_EQ(session->PutFile(folder + "/" + c.uploaded, local, 0), 0);
  EXPECT_EQ(readFile(onDisk(c.folderBytes, c.uploadedBytes)), content);

  ASSERT_EQ(session->renameFile(folder + "/" + c.file, folder + "/" + c.renamed), 0);
  // Both ends are checked: the old bytes must be gone and the new ones must hold the content.
  EXPECT_FALSE(exists(onDisk(c.folderBytes, c.fileBytes)));
  EXPECT_EQ(readFile(onDisk(c.folderBytes, c.renamedBytes)), content);

  ASSERT_TRUE(session->deleteFile(folder + "/" + c.renamed));
  EXPECT_FALSE(exists(onDisk(c.folderBytes, c.renamedBytes)));

  // A name the page has no place for is never sent as some other name.
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC.txt";
  EXPECT_NE(session->PutFile(folder + "/" + japanese, local, 0), 0);
  DirEntryList after;
  ASSERT_EQ(session->getDirectoryList(folder, after), 1);
  // The first file was renamed and then deleted, so the upload alone is left. Had the refused name
  // gone out with substitute characters, it would show here as a second entry.
  EXPECT_EQ(namesIn(after), std::vector<std::string>{c.uploaded});
  EXPECT_TRUE(SessionTestEnv::logContains(std::string("that ") + c.encoding + ", the server's code page, cannot hold"))
      << SessionTestEnv::logText();
  EXPECT_FALSE(SessionTestEnv::logContains("OPTS UTF8")) << SessionTestEnv::logText();
}

// The label becomes the end of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(LegacyPages, RealServerCodePage, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.label); });

// "auto" against a server that offers UTF8: asked for, and names as they are.
TEST(RealServerAutoEncoding, AUtf8ServerKeepsItsNames) {
  SessionTestEnv::reset();
  RealFtpServerOptions options;
  options.kind = FtpServerKind::Proftpd;
  RealFtpServer server(options);
  // Cyrillic and the first character of the Japanese name above stand in one name, so a session
  // that fell back to CP1251 or Latin-1 could not list it correctly.
  const std::string name = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE6\x97\xA5.txt";
  server.putFile(name, "utf-8\n");
  // No options are set on this record, so the encoding stays at its default.
  auto record = makeRecord("127.0.0.1", server.port(), server.user(), server.password(), NONE);
  auto session = makeSession(record.get());
  ASSERT_EQ(session->connect(), 0);
  DirEntryList entries;
  ASSERT_EQ(session->getDirectoryList("", entries), 1);
  EXPECT_EQ(namesIn(entries), std::vector<std::string>{name});
  EXPECT_TRUE(SessionTestEnv::logContains("OPTS UTF8 ON")) << SessionTestEnv::logText();
  ASSERT_TRUE(session->deleteFile(name));
  EXPECT_FALSE(exists(server.rootDir() + "/" + name));
}

}  // namespace
}  // namespace kestrel::test
