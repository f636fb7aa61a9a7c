// The wide-character exports as Double Commander calls them: FsInit, then
// FsInitW with the wide callbacks, then every call in its W form, with names
// from several scripts and beyond the BMP, checked on the server's disk.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/utf16.h"
#include "tests/e2e/plugin_with_server.h"

namespace kestrel::e2e {
namespace {

using test::FtpServerKind;
using W = host::WideChar;

// The wide callbacks forward to the recording host in UTF-8 and count
// their calls, so a test sees that the plugin uses them.
int gWideLogLines = 0;
// Globals because the callbacks are plain functions whose arguments carry no pointer to the test.
// `SetUp` zeroes both counters for each test.
int gWideProgress = 0;

// Text that is not valid UTF-16 fails the running test but does not stop it, so a callback can
// still return normally to the plugin.
std::string utf8(const W* text) {
  std::string out;
  EXPECT_TRUE(utf16::toUtf8(host::asUtf16(text), out));
  return out;
}

void KESTREL_HOST_CALL wideLog(int, int type, W* text) {
  ++gWideLogLines;
  HostRecord::instance().addLine(type, utf8(text).c_str());
}

// The recording host's answer is handed back unchanged, so the plugin sees the same result as
// through the narrow callback.
int KESTREL_HOST_CALL wideProgress(int, W* source, W* target, int percent) {
  ++gWideProgress;
  return HostRecord::instance().addProgress(utf8(source).c_str(), utf8(target).c_str(), percent);
}

// The recording host answers in UTF-8, so the reply goes to a narrow buffer first and is widened
// afterwards. The buffer starts zeroed and is offered as 1000 of its 1024 bytes, which leaves it
// terminated.
int KESTREL_HOST_CALL wideRequest(int, int type, W* title, W* text, W* answer, int maxLength) {
  char narrow[1024] = {0};
  const int result = HostRecord::instance().answer(type, utf8(title).c_str(), utf8(text).c_str(), narrow, 1000);
  // `maxLength` is taken as characters without the terminator, hence the extra one: a length of
  // 259 allows 260 units.
  utf16::copyTerminated(utf16::fromUtf8(narrow), host::asUtf16(answer), static_cast<size_t>(maxLength) + 1);
  return result;
}

// A writable wide buffer of the host's size holding `text`.
std::vector<W> wide(const std::string& text) {
  // Always the full `kMaxPath` units, whatever the text's length, because an export takes a
  // non-const pointer and may write to it.
  std::vector<W> buffer(host::kMaxPath, 0);
  utf16::copyTerminated(utf16::fromUtf8(text), host::asUtf16(buffer.data()), buffer.size());
  return buffer;
}

// Repeats the fixture's setup, then switches the plugin to the wide callbacks, so the calls made
// by a test report through them.
class WideExports : public PluginWithServer {
 protected:
  template <class F>
  F resolved(const char* name) {
    // The cast checks nothing: `F` must spell the export's exact signature and calling convention.
    F function = reinterpret_cast<F>(mPlugin->symbol(name));
    EXPECT_NE(function, nullptr) << name;
    return function;
  }

  void SetUp() override {
    PluginWithServer::SetUp();
    // A skip or a fatal failure in the base only returns from the base's function, so it has to be
    // checked here before the plugin is used.
    if (IsSkipped() || HasFatalFailure()) return;
    auto initW = resolved<int (*)(int, host::ProgressCallbackW, host::LogCallbackW, host::RequestCallbackW)>("FsInitW");
    ASSERT_NE(initW, nullptr);
    // Zeroed before the callbacks are handed over, so a call made during `FsInitW` itself is
    // counted.
    gWideLogLines = gWideProgress = 0;
    initW(3, wideProgress, wideLog, wideRequest);
  }

  // The names of a folder through FsFindFirstW/FsFindNextW.
  std::vector<std::string> listWide(const std::string& path) {
    auto findFirst = resolved<host::Handle (*)(W*, host::FindDataW*)>("FsFindFirstW");
    auto findNext = resolved<int (*)(host::Handle, host::FindDataW*)>("FsFindNextW");
    auto findClose = resolved<int (*)(host::Handle)>("FsFindClose");
    std::vector<std::string> names;
    auto p = wide(path);
    host::FindDataW record;
    // With the record filled, a field the plugin leaves unwritten reads as 0x5A5A instead of a
    // lucky zero.
    std::memset(&record, 0x5A, sizeof(record));  // what a host's stack may hold
    host::Handle handle = findFirst(p.data(), &record);
    // A refused listing comes back as an empty vector, so a caller that needs a successful one
    // must check that it holds names.
    if (handle == host::invalidHandle()) return names;
    do {
      EXPECT_EQ(record.cAlternateFileName[0], 0) << "the short name must be terminated";
      names.push_back(utf8(record.cFileName));
      // The name was copied out above, so the record can be spoiled again: each `FsFindNextW` has
      // to terminate its own fields and cannot lean on the previous entry.
      std::memset(&record, 0x5A, sizeof(record));
    } while (findNext(handle, &record) == 1);
    findClose(handle);
    return names;
  }
};

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_P(WideExports, NamesOfEveryScriptAreListedCopiedRenamedAndDeletedAsThemselves) {
  // The emoji lies beyond the BMP: U+1F600 takes two UTF-16 units, 0xD83D and 0xDE00, so code that
  // treats one unit as one character would break it.
  const std::string cyrillic = "Привет мир.txt", japanese = "日本語.txt", emoji = "😀.txt";
  mServer->putFile(cyrillic, "cyrillic content");
  mServer->putFile(japanese, "japanese content");
  mServer->putFile(emoji, "emoji content");

  const std::vector<std::string> names = listWide(onA());
  EXPECT_TRUE(has(names, cyrillic) && has(names, japanese) && has(names, emoji)) << ::testing::PrintToString(names);

  auto getFile = resolved<int (*)(W*, W*, int, host::RemoteInfo*)>("FsGetFileW");
  auto putFile = resolved<int (*)(W*, W*, int)>("FsPutFileW");
  auto renMov = resolved<int (*)(W*, W*, int, int, host::RemoteInfo*)>("FsRenMovFileW");
  auto deleteFile = resolved<int (*)(W*)>("FsDeleteFileW");
  auto mkDir = resolved<int (*)(W*)>("FsMkDirW");
  auto removeDir = resolved<int (*)(W*)>("FsRemoveDirW");

  // The buffers are named variables because the exports get raw pointers into them, which must
  // stay valid for the whole call.
  auto remote = wide(onA(emoji)), localEmoji = wide(local(emoji));
  EXPECT_EQ(getFile(remote.data(), localEmoji.data(), 0, nullptr), host::kFileOk) << record().dump();
  EXPECT_EQ(readFile(local(emoji)), "emoji content");

  writeFile(local("Ёж 😀.bin"), "uploaded through the wide export");
  auto upLocal = wide(local("Ёж 😀.bin")), upRemote = wide(onA("Ёж 😀.bin"));
  EXPECT_EQ(putFile(upLocal.data(), upRemote.data(), 0), host::kFileOk) << record().dump();
  // Read from the server's disk and not through the plugin, so a name garbled the same way in both
  // directions cannot pass.
  EXPECT_EQ(readFile(served("Ёж 😀.bin")), "uploaded through the wide export");

  auto from = wide(onA(japanese)), to = wide(onA("新しい.txt"));
  EXPECT_EQ(renMov(from.data(), to.data(), 1, 0, nullptr), host::kFileOk) << record().dump();
  EXPECT_EQ(readFile(served("新しい.txt")), "japanese content");
  // Together with the check above this tells a move from a copy: the old name must be gone.
  EXPECT_FALSE(exists(served(japanese)));

  auto gone = wide(onA(cyrillic));
  // Deleting, making and removing a folder report success as 1, while the transfer and rename
  // calls return `kFileOk`.
  EXPECT_EQ(deleteFile(gone.data()), 1) << record().dump();
  EXPECT_FALSE(exists(served(cyrillic)));

  auto folder = wide(onA("Папка 😀"));
  EXPECT_EQ(mkDir(folder.data()), 1) << record().dump();
  EXPECT_TRUE(exists(served("Папка 😀")));
  EXPECT_EQ(removeDir(folder.data()), 1) << record().dump();
  EXPECT_FALSE(exists(served("Папка 😀")));

  // Everything reached the host through the wide callbacks.
  EXPECT_GT(gWideLogLines, 0);
  EXPECT_GT(gWideProgress, 0);
}

TEST_P(WideExports, AnUnpairedSurrogateIsRefusedAndNothingIsSent) {
  mServer->putFile("keep.txt", "still here");
  // Listing first proves that the connection works, so the refusal below is about the name.
  // Clearing the record afterwards leaves just the lines of the delete.
  ASSERT_FALSE(listWide(onA()).empty());
  record().clear();
  // "/A/" then a high surrogate with no low one, then "keep.txt" would be a
  // name no UTF-8 can spell: it must not become "keep.txt" or any other.
  std::vector<W> broken = wide(onA());
  // A lone surrogate cannot be written as a universal character name in a literal, so a
  // placeholder letter is put in and then overwritten with the unit.
  std::u16string tail = u"x";
  tail[0] = char16_t(0xD83D);
  tail += u"keep.txt";
  const std::u16string path = utf16::fromUtf8(onA()) + tail;
  utf16::copyTerminated(path, host::asUtf16(broken.data()), broken.size());
  auto deleteFile = resolved<int (*)(W*)>("FsDeleteFileW");
  EXPECT_EQ(deleteFile(broken.data()), 0);
  // If the bad unit were dropped on conversion, the path would become that of this very file and
  // the delete would hit it.
  EXPECT_EQ(readFile(served("keep.txt")), "still here");
  EXPECT_TRUE(record().logged("cannot be written exactly")) << record().dump();
  // `rfind` with position 0 matches only at the start of a line, so this looks for the command
  // itself and not for a mention of it.
  for (const LogLine& line : record().lines()) EXPECT_EQ(line.text.rfind("DELE", 0), std::string::npos) << line.text;
}

INSTANTIATE_TEST_SUITE_P(TwoServers, WideExports,
                         ::testing::Values(ServerCase{FtpServerKind::Vsftpd, NONE},
                                           ServerCase{FtpServerKind::Proftpd, AUTH_TLS_SECURE}),
                         caseName);

}  // namespace
}  // namespace kestrel::e2e
