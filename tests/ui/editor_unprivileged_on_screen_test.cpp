// The editor as a user who may not write the global file: the plugin side
// runs in a child that has given up root, so permission bits bind it.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include "connections/CConnectionMetadataList.h"
#include "platform/host_abi.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/host_capture.h"
#include "tests/ui/virtual_screen.h"
#include "ui/dialog_client.h"

namespace {

using kestrel::test::HostCapture;
using kestrel::test::VirtualScreen;

constexpr const char kEditorTitle[] = "^Connections$";

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

class EditorUnprivilegedTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { VirtualScreen::get(); }

  void SetUp() override {
    screen_ = &VirtualScreen::get();
    mFolder = std::make_unique<kestrel::test::TempDir>("kestrel-screen", 0755);
    mDirectory = mFolder->path();
    // The helper runs as the unprivileged user, who may not reach into the
    // build folder (a checkout below a 0700 folder): it runs from here.
    std::filesystem::copy_file(KESTREL_BINARY_DIR "/kestrel-dialog", path("kestrel-dialog"));
    ::chmod(path("kestrel-dialog").c_str(), 0755);
    setenv("KESTREL_DIALOG", path("kestrel-dialog").c_str(), 1);
    const passwd* nobody = ::getpwnam("nobody");
    mUid = nobody ? nobody->pw_uid : 65534;
    mGid = nobody ? nobody->pw_gid : 65534;
    std::filesystem::create_directories(path("global"));
    std::filesystem::create_directories(path("user"));
    ASSERT_TRUE(::chown(path("user").c_str(), mUid, mGid) == 0 || ::geteuid() != 0);
    std::filesystem::create_directories(shotDirectory());
  }
  void TearDown() override {
    screen_->killWindows(kEditorTitle);
    mFolder.reset();
  }

  static std::string shotDirectory() { return KESTREL_BINARY_DIR "/tests/ui/screenshots"; }
  std::string path(const std::string& name) const { return mDirectory + "/" + name; }
  std::string global() const { return path("global/kestrel_connections.xml"); }
  std::string user() const { return path("user/kestrel_connections.xml"); }

  // Loads both files and runs the editor in a child that is not root; the
  // parent drives the window. Returns what `report` made of the child's
  // list and important errors afterwards, or why the child failed.
  std::string runEditorUnprivileged(const std::function<void()>& drive,
                                    const std::function<std::string(CConnectionMetadataList&)>& report) {
    int channel[2];
    if (::pipe(channel) != 0) return "pipe failed";
    pid_t child = ::fork();
    if (child == 0) {
      ::close(channel[0]);
      std::string result;
      if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(mGid) != 0 || ::setuid(mUid) != 0))
        result = "could not drop root rights";
      if (result.empty()) {
        HostCapture::install();
        CConnectionMetadataList list;
        for (const std::string& file : {global(), user()}) {
          list.setXMLFilename(file);
          list.loadConnections();
        }
        HostCapture::messages().clear();
        if (!runConnectionsEditor(list, global(), user())) result = "the editor did not open";
        if (result.empty()) result = report(list);
      }
      ssize_t ignored = ::write(channel[1], result.data(), result.size());
      (void)ignored;
      ::_exit(0);
    }
    ::close(channel[1]);
    std::string window = screen_->waitForWindow(kEditorTitle);
    if (!window.empty()) {
      screen_->activate(window);
      drive();
    }
    std::string result;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0) result.append(buffer, static_cast<size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (window.empty()) return "the editor did not appear";
    return result;
  }

  VirtualScreen* screen_ = nullptr;
  std::unique_ptr<kestrel::test::TempDir> mFolder;
  std::string mDirectory;
  uid_t mUid = 0;
  gid_t mGid = 0;
};

// A global record is read-only (fields, Delete and Global disabled, with the
// reason shown); a new record cannot be made global and lands in the user's
// file; the global file is not touched and no error is raised.
TEST_F(EditorUnprivilegedTest, GlobalRecordsAreReadOnlyAndNothingCanBeMadeGlobal) {
  writeFile(global(), "<connections><connection session='Shared' host='shared.example' username='u' "
                      "global='true'/></connections>");
  ::chmod(global().c_str(), 0644);
  ::chmod(path("global").c_str(), 0755);
  const std::string before = readFile(global());
  std::string result = runEditorUnprivileged(
      [&] {
        auto g = screen_->geometry(screen_->waitForWindow(kEditorTitle));
        const int formX = g.x + (g.width - 40) * 10 / 30 + 20, formWidth = (g.width - 40) * 20 / 30;
        auto rowY = [&](int row) { return g.y + g.height * (2 * row + 1) / 18; };
        // Typing into the disabled host field and pressing Delete do nothing.
        screen_->click(formX + formWidth * 3 / 5, rowY(2));
        screen_->type("typed");
        screen_->key("alt+e");
        screen_->screenshot(shotDirectory() + "/editor-read-only.png");
        screen_->key("alt+n");
        for (auto [row, text] : {std::pair{0, "mine"}, std::pair{2, "mine.example"}, std::pair{4, "me"}}) {
          screen_->click(formX + (row == 0 ? (formWidth - 10) / 2 : formWidth * 3 / 5), rowY(row));
          screen_->type(text);
        }
        screen_->click(formX + (formWidth - 10) / 5 * 4 + 18, rowY(0));  // Global: disabled
        screen_->key("alt+s");
      },
      [&](CConnectionMetadataList& list) -> std::string {
        std::string text;
        for (CConnectionMetadata* r : list.getConnections())
          text += r->getSession() + "|" + r->getHost() + "|" + (r->isGlobal() ? "g" : "u") + "\n";
        for (const auto& m : HostCapture::messages())
          if (m.first == host::kMsgImportantError) text += "error: " + m.second + "\n";
        return text;
      });
  EXPECT_EQ(result, "Shared|shared.example|g\nmine|mine.example|u\n");
  EXPECT_EQ(readFile(global()), before);
  EXPECT_NE(readFile(user()).find("session=\"mine\""), std::string::npos);
}

// A type text the plugin does not know is shown as such, and a Save that
// changed nothing writes nothing: the text stays in the file as it was.
TEST_F(EditorUnprivilegedTest, UnknownTypeIsShownAndAnUnchangedFileIsNotWritten) {
  writeFile(user(), "<connections><connection session='Odd' host='odd.example' username='u' type='FTPS' "
                    "port='70000'/></connections>");
  ASSERT_TRUE(::chown(user().c_str(), mUid, mGid) == 0 || ::geteuid() != 0);
  const std::string before = readFile(user());
  std::string result = runEditorUnprivileged(
      [&] {
        screen_->screenshot(shotDirectory() + "/editor-unknown-type.png");
        screen_->key("alt+s");
      },
      [&](CConnectionMetadataList& list) -> std::string {
        std::string text;
        for (const auto& m : HostCapture::messages())
          if (m.first == host::kMsgImportantError) text += "error: " + m.second + "\n";
        CConnectionMetadata* odd = list.findBySession("Odd");
        if (!odd || odd->getUnknownTypeText() != "FTPS" || odd->getUnusablePortText() != "70000")
          text += "the texts were not kept\n";
        return text;
      });
  EXPECT_EQ(result, "");
  EXPECT_EQ(readFile(user()), before);
}

}  // namespace
