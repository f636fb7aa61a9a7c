// The Windows side of the platform layer and the connection files, run
// under Wine: the system's data protection, the file writer, the trusted
// roots (windows_trust_test.cpp), the host's path rules, names in the ANSI
// code page (windows_names_test.cpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "connections/CConnectionMetadata.h"
#include "connections/CConnectionMetadataList.h"
#include "platform/host_path.h"
#include "platform/secret_store.h"
#include "plugin/connection_file_locations.h"
#include "ui/wx/wx_text.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char base[MAX_PATH];
    ASSERT_NE(GetTempPathA(sizeof base, base), 0u);
    mDir = std::string(base) + "kestrel-win-" + std::to_string(GetCurrentProcessId()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ASSERT_TRUE(CreateDirectoryA(mDir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  }
  void TearDown() override {
    std::string command = "rmdir /s /q \"" + mDir + "\"";
    std::system(command.c_str());
  }
  std::string path(const std::string& name) const { return mDir + "\\" + name; }
  std::string mDir;
};

using SecretStore = TempFolder;

TEST_F(SecretStore, BothScopesRoundTripThroughTheSystemFacility) {
  for (secret_store::Scope scope : {secret_store::Scope::kUser, secret_store::Scope::kGlobal}) {
    std::string error;
    const std::string secret = "p\xE4ss \"&<word>\x01";
    std::optional<std::string> sealed = secret_store::protect(secret, {scope, path("c.xml")}, &error);
    ASSERT_TRUE(sealed) << error;
    EXPECT_EQ(sealed->rfind(scope == secret_store::Scope::kUser ? "{kestrel}dpapi:u:" : "{kestrel}dpapi:g:", 0), 0u)
        << *sealed;
    EXPECT_TRUE(secret_store::isProtected(*sealed));
    EXPECT_EQ(sealed->find("word"), std::string::npos);
    std::optional<std::string> back = secret_store::unprotect(*sealed, path("c.xml"), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, secret);
  }
}

TEST_F(SecretStore, AlteredMovedOrForeignValuesDoNotDecrypt) {
  std::string error;
  std::optional<std::string> sealed = secret_store::protect("secret", {secret_store::Scope::kUser, path("c.xml")}, &error);
  ASSERT_TRUE(sealed) << error;
  const size_t body = std::string("{kestrel}dpapi:u:").size();

  // A byte of the sealed data near its end (the cipher text and its
  // checksum); the blob's leading fields are not all checked by every
  // implementation of the facility.
  std::string altered = *sealed;
  const size_t at = altered.size() - 12;
  altered[at] = altered[at] == 'A' ? 'B' : 'A';
  std::string moved = *sealed;
  moved.replace(body - 2, 1, "g");
  const std::string linuxForm = "{kestrel}aes256gcm:u:" + sealed->substr(body);
  const std::string truncated = sealed->substr(0, body + 8);
  for (const std::string& bad : {altered, moved, linuxForm, truncated}) {
    error.clear();
    EXPECT_FALSE(secret_store::unprotect(bad, path("c.xml"), &error)) << bad;
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
  }
}

CConnectionMetadata* record(const std::string& session, const std::string& password, bool global) {
  auto* r = new CConnectionMetadata();
  r->setSession(session);
  r->setHost("127.0.0.1");
  r->setPort(2121);
  r->setUsername("user-" + session);
  r->setPassword(password);
  r->setType(AUTH_TLS_SECURE);
  r->setGlobal(global);
  return r;
}

using ConnectionsFile = TempFolder;

// Saved by the editor's writer, read back as at the next start: the
// passwords survive, and neither file holds one in clear.
TEST_F(ConnectionsFile, RoundTripKeepsPasswordsProtectedInBothFiles) {
  CConnectionMetadataList list;
  list.addConnection(record("G", "global \"&< secret", true));
  list.addConnection(record("U", "user secret", false));
  list.addConnection(record("E", "", false));
  const std::string global = path("global.xml"), user = path("user.xml");
  ASSERT_TRUE(saveConnections(list.getConnections(), global, user));

  const std::string globalText = readFile(global), userText = readFile(user);
  EXPECT_NE(globalText.find("password=\"{kestrel}dpapi:g:"), std::string::npos) << globalText;
  EXPECT_NE(userText.find("password=\"{kestrel}dpapi:u:"), std::string::npos) << userText;
  EXPECT_EQ(globalText.find("secret"), std::string::npos) << globalText;
  EXPECT_EQ(userText.find("secret"), std::string::npos) << userText;
  // Text files of this system: every line ends with CR LF.
  EXPECT_NE(userText.find("\r\n"), std::string::npos);
  for (size_t i = userText.find('\n'); i != std::string::npos; i = userText.find('\n', i + 1))
    ASSERT_EQ(userText[i - 1], '\r') << "bare line feed at " << i;

  CConnectionMetadataList loaded;
  loaded.setXMLFilename(global);
  EXPECT_EQ(loaded.loadConnections(), 1);
  loaded.setXMLFilename(user);
  EXPECT_EQ(loaded.loadConnections(), 2);
  ASSERT_NE(loaded.findBySession("G"), nullptr);
  EXPECT_EQ(loaded.findBySession("G")->getPassword(), "global \"&< secret");
  EXPECT_TRUE(loaded.findBySession("G")->isGlobal());
  EXPECT_EQ(loaded.findBySession("U")->getPassword(), "user secret");
  EXPECT_EQ(loaded.findBySession("E")->getPassword(), "");
  EXPECT_EQ(loaded.findBySession("U")->getPort(), 2121);

  // Saving again replaces the files whole (the old one is not appended to).
  ASSERT_TRUE(saveConnections(loaded.getConnections(), global, user));
  CConnectionMetadataList again;
  again.setXMLFilename(user);
  EXPECT_EQ(again.loadConnections(), 2);
}

TEST_F(ConnectionsFile, ReadOnlyFileIsLeftAsItWasAndTheOtherIsStillWritten) {
  const std::string global = path("global.xml"), user = path("user.xml");
  std::ofstream(global, std::ios::binary) << "<connections />";
  ASSERT_TRUE(SetFileAttributesA(global.c_str(), FILE_ATTRIBUTE_READONLY));
  CConnectionMetadataList list;
  list.addConnection(record("G", "g", true));
  list.addConnection(record("U", "u", false));
  EXPECT_FALSE(saveConnections(list.getConnections(), global, user));
  EXPECT_EQ(readFile(global), "<connections />");
  EXPECT_NE(readFile(user).find("session=\"U\""), std::string::npos);
  SetFileAttributesA(global.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(HostPaths, BackslashSeparatesAndTheVariablesNameTheFolders) {
  EXPECT_EQ(host::kPathSeparator, '\\');
  EXPECT_STREQ(host::kRootPath, "\\");
  EXPECT_EQ(connection_file_locations::filePath("C:\\TC"), "C:\\TC\\kestrel_connections.xml");
  EXPECT_EQ(connection_file_locations::filePath("C:\\Users\\u\\"), "C:\\Users\\u\\kestrel_connections.xml");
  SetEnvironmentVariableA("TOTALCMD", "C:\\TC");
  _putenv("TOTALCMD=C:\\TC");
  _putenv("USERPROFILE=C:\\Users\\u");
  EXPECT_EQ(connection_file_locations::globalDirectory().directory, "C:\\TC");
  EXPECT_EQ(connection_file_locations::userDirectory().directory, "C:\\Users\\u");
  // Without the variables there is no file: no Linux fallback on Windows.
  _putenv("TOTALCMD=");
  _putenv("USERPROFILE=");
  EXPECT_EQ(connection_file_locations::globalDirectory().directory, "");
  EXPECT_EQ(connection_file_locations::userDirectory().directory, "");
}

// The editor shows and returns record texts in the ANSI code page, the
// form the host hands them over in: a name with a byte above 127 comes back
// unchanged, not as UTF-8.
TEST(DialogText, RecordTextsAreInTheAnsiCodePage) {
  const std::string name = "M\xFCller \xE9t\xE9";
  EXPECT_EQ(fromWx(toWx(name)), name);
  if (GetACP() == 1252) {
    EXPECT_TRUE(toWx(name) == wxString(L"M\u00FCller \u00E9t\u00E9"));
  }
  EXPECT_EQ(fromWx(toWx("")), "");
}

}  // namespace
