/*
 * Gives each connections test its own directory, a capture of the important errors and readable
 * views of records and files. SetUp builds the directory and hooks the log, and TearDown undoes
 * both in reverse. The error lines live in one static list that the log callback and the tests
 * share, so each test starts by emptying it.
 */
#include "tests/connections/connections_fixture.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "log/CTCLog.h"
#include "tests/support/run_as.h"

namespace {

// The host callback is a plain function without a context pointer, so it reaches the lines through
// the static errors().
void KESTREL_HOST_CALL captureLog(int, int msgType, char* text) {
  if (msgType == host::kMsgImportantError) ConnectionsFileTest::errors().push_back(text);
}

}  // namespace

std::vector<std::string>& ConnectionsFileTest::errors() {
  static std::vector<std::string> lines;
  return lines;
}

void ConnectionsFileTest::SetUp() {
  // An unprivileged child must reach its files.
  mTemp = std::make_unique<kestrel::test::TempDir>("kestrel_connections_test", 0755);
  mDirectory = mTemp->path();
  errors().clear();
  CTCLog::setHostCallback(captureLog, 7);
}

void ConnectionsFileTest::TearDown() {
  // Unhooked first, so nothing logged during the clean-up lands in the list.
  CTCLog::setHostCallback(nullptr, 0);
  namespace fs = std::filesystem;
  std::error_code error;
  // A test may have locked a directory. The body restores its mode before increment tries to enter
  // it, so the walk can go on downwards. Links are skipped because chmod would change their
  // target.
  for (auto it = fs::recursive_directory_iterator(mDirectory, error); it != fs::recursive_directory_iterator();
       it.increment(error))
    if (it->is_directory() && !it->is_symlink()) ::chmod(it->path().c_str(), 0755);
  mTemp.reset();
}

CConnectionMetadata* ConnectionsFileTest::record(const std::string& session, const std::string& password,
                                                 bool global, ConnectionType type, uint16_t port) {
  auto* r = new CConnectionMetadata;
  r->setSession(session);
  r->setHost(session + ".example");
  r->setPort(port);
  r->setUsername("user-" + session);
  r->setPassword(password);
  r->setType(type);
  r->setGlobal(global);
  // mOwner takes the record over, so tests must not delete it.
  mOwner.adopt(r);
  return r;
}

std::string ConnectionsFileTest::loadDescribed(const std::vector<std::string>& paths) {
  CConnectionMetadataList list;
  for (const std::string& p : paths) {
    list.setXMLFilename(p);
    list.loadConnections();
  }
  return describe(list.getConnections());
}

std::string ConnectionsFileTest::describe(const CConnectionMetadataList::Records& records) {
  std::string text;
  for (CConnectionMetadata* r : records)
    // A text kept because it could not be used is shown as "!text".
    text += r->getSession() + "|" + r->getHost() + "|" +
            (r->getUnusablePortText().empty() ? r->getPortString() : "!" + r->getUnusablePortText()) + "|" +
            r->getUsername() + "|" + r->getPassword() + "|" +
            (r->getUnknownTypeText().empty() ? CConnectionMetadataList::typeToString(r->getType())
                                             : "!" + r->getUnknownTypeText()) +
            "|" +
            (r->isGlobal() ? "true" : "false") + "\n";
  return text;
}

std::string ConnectionsFileTest::readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void ConnectionsFileTest::writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A plain text search, so entities in the value stay undecoded. The leading space and the "=" keep
// "password" from matching "proxy_password" or "password_store".
std::string ConnectionsFileTest::attributeIn(const std::string& text, const std::string& name) {
  size_t start = text.find(" " + name + "=");
  if (start == std::string::npos) return "<absent>";
  // Skips the space, the name and the "=": for " host=" found at 0 that is 4 + 2 = 6, the opening
  // quote. The value ends at the next quote of the same kind.
  start += name.size() + 2;
  char quote = text[start];
  size_t end = text.find(quote, start + 1);
  return text.substr(start + 1, end - start - 1);
}

uid_t unprivilegedUid() {
  const passwd* entry = ::getpwnam("nobody");
  return entry ? entry->pw_uid : 65534;
}

gid_t unprivilegedGid() {
  const passwd* entry = ::getpwnam("nobody");
  return entry ? entry->pw_gid : 65534;
}

// The body runs in another process, so what it changes in memory is lost to the test and only its
// returned text comes back.
std::string runUnprivileged(const std::function<std::string()>& body) {
  return kestrel::test::runAs(unprivilegedUid(), unprivilegedGid(), body);
}
