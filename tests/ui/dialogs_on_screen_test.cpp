// The real dialogs in the kestrel-dialog helper, on a virtual display,
// opened through the plugin's own entry points and driven with xdotool.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>

#include "connections/CConnectionMetadataList.h"
#include "tests/ui/host_capture.h"
#include "tests/ui/virtual_screen.h"
#include "ui/DialogClient.h"
#include "tests/support/temp_dir.h"

namespace {

using kestrel::test::VirtualScreen;
using kestrel::test::WindowGeometry;

constexpr const char kEditorTitle[] = "^Connections$";

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Where the editor's controls are, from its sizer proportions: the name list
// takes 10 parts and the form 20 of the width left by two 20-pixel gaps; the
// form has seven rows of equal height; a label takes 1 part of its row and
// the field 4 (the session row: 1, 3, a 10-pixel gap, then 1 for Global).
struct EditorLayout {
  WindowGeometry g;
  int formX() const { return g.x + (g.width - 40) * 10 / 30 + 20; }
  int formWidth() const { return (g.width - 40) * 20 / 30; }
  int rowY(int row) const { return g.y + g.height * (2 * row + 1) / 14; }
  int sessionUnit() const { return (formWidth() - 10) / 5; }
  // Rows: 0 session, 1 type, 2 host, 3 port, 4 user name, 5 password.
  int fieldX(int row) const { return row == 0 ? formX() + sessionUnit() * 5 / 2 : formX() + formWidth() * 3 / 5; }
  int globalBoxX() const { return formX() + sessionUnit() * 4 + 10 + 8; }
};

class DialogsOnScreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { VirtualScreen::get(); }

  void SetUp() override {
    kestrel::test::HostCapture::install();
    screen_ = &VirtualScreen::get();
    setenv("KESTREL_DIALOG", KESTREL_BINARY_DIR "/kestrel-dialog", 1);
    mTemp = std::make_unique<kestrel::test::TempDir>("kestrel-screen");
    mDirectory = mTemp->path();
    std::filesystem::create_directories(shotDirectory());
  }
  void TearDown() override {
    screen_->killWindows(kEditorTitle);
    screen_->killWindows("^Server certificate details$");
    mTemp.reset();
  }

  static std::string shotDirectory() { return KESTREL_BINARY_DIR "/tests/ui/screenshots"; }
  std::string path(const std::string& name) const { return mDirectory + "/" + name; }

  CConnectionMetadata* addRecord(const std::string& session, const std::string& host, bool global = false) {
    auto* r = new CConnectionMetadata();
    r->setSession(session);
    r->setHost(host);
    r->setPort(21);
    r->setUsername("user");
    r->setPassword("secret");
    r->setGlobal(global);
    mList.addConnection(r);
    return r;
  }

  // Opens the editor through the plugin's entry point, lets `drive` work the
  // window, and returns what runConnectionsEditor returned.
  bool runEditor(const std::string& globalPath, const std::string& userPath,
                 const std::function<void(const EditorLayout&)>& drive) {
    auto opened = std::async(std::launch::async,
                             [&] { return runConnectionsEditor(mList, globalPath, userPath); });
    std::string window = screen_->waitForWindow(kEditorTitle);
    EXPECT_FALSE(window.empty()) << "the editor did not appear";
    if (!window.empty()) {
      EXPECT_TRUE(screen_->activate(window)) << "the editor never had the focus";
      drive(EditorLayout{screen_->geometry(window)});
    }
    if (opened.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "the editor did not close";
      screen_->killWindows(kEditorTitle);
    }
    // The next run must find its own window, not this one on its way out.
    screen_->waitUntilGone(kEditorTitle);
    return opened.get();
  }

  void typeInto(const EditorLayout& layout, int row, const std::string& text) {
    EXPECT_TRUE(screen_->click(layout.fieldX(row), layout.rowY(row)));
    screen_->key("ctrl+a");
    screen_->type(text);
  }

  VirtualScreen* screen_ = nullptr;
  std::unique_ptr<kestrel::test::TempDir> mTemp;
  std::string mDirectory;
  CConnectionMetadataList mList;
};

TEST_F(DialogsOnScreenTest, NewTwiceAndTypingANameRenamesTheShownEntry) {
  const std::string global = path("global.xml"), user = path("user.xml");
  ASSERT_TRUE(runEditor(global, user, [&](const EditorLayout& layout) {
    screen_->key("alt+n");
    screen_->key("alt+n");
    typeInto(layout, 0, "alpha");
    screen_->screenshot(shotDirectory() + "/editor-new-twice.png");
    screen_->key("alt+c");
  }));
  auto records = mList.getConnections();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]->getSession(), "<new session>");
  EXPECT_EQ(records[1]->getSession(), "alpha");  // the second New was the one shown
  for (CConnectionMetadata* r : records) {
    EXPECT_EQ(r->getHost(), "<host name>");
    EXPECT_EQ(r->getUsername(), "<user name>");
    EXPECT_EQ(r->getPort(), 21);
    EXPECT_EQ(r->getType(), NONE);
    EXPECT_FALSE(r->isGlobal());
  }
  // Close wrote both files: the user file holds both, the global one none.
  CConnectionMetadataList reread;
  reread.setXMLFilename(user);
  EXPECT_EQ(reread.loadConnections(), 2);
  EXPECT_NE(reread.findBySession("alpha"), nullptr);
  EXPECT_NE(reread.findBySession("<new session>"), nullptr);
  ASSERT_TRUE(std::filesystem::exists(global));
  EXPECT_EQ(readFile(global).find("<connection "), std::string::npos);
}

TEST_F(DialogsOnScreenTest, CloseWritesBothFiles) {
  addRecord("shared", "shared.example", true);
  addRecord("mine", "mine.example");
  const std::string global = path("global.xml"), user = path("user.xml");
  ASSERT_TRUE(runEditor(global, user, [&](const EditorLayout&) { screen_->key("alt+c"); }));
  for (const auto& [file, session] : {std::pair{global, "shared"}, std::pair{user, "mine"}}) {
    CConnectionMetadataList reread;
    reread.setXMLFilename(file);
    EXPECT_EQ(reread.loadConnections(), 1) << file;
    ASSERT_NE(reread.findBySession(session), nullptr) << file;
    EXPECT_EQ(reread.findBySession(session)->getPassword(), "secret");
  }
}

// The close box and Escape leave without writing, but the edits stay.
TEST_F(DialogsOnScreenTest, DuplicateOfAGlobalRecordThenCloseBoxWritesNothing) {
  CConnectionMetadata* original = addRecord("central", "central.example", true);
  original->setPort(2121);
  original->setType(AUTH_TLS);
  const std::string global = path("global.xml"), user = path("user.xml");
  std::ofstream(global) << "global before";
  std::ofstream(user) << "user before";
  ASSERT_TRUE(runEditor(global, user, [&](const EditorLayout&) {
    screen_->key("alt+d");
    screen_->closeBox(screen_->waitForWindow(kEditorTitle));
  }));
  auto records = mList.getConnections();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], original);
  EXPECT_EQ(original->getSession(), "central");
  const CConnectionMetadata& copy = *records[1];
  EXPECT_EQ(copy.getSession(), "<new session>");
  EXPECT_TRUE(copy.isGlobal());
  EXPECT_EQ(copy.getHost(), "central.example");
  EXPECT_EQ(copy.getPort(), 2121);
  EXPECT_EQ(copy.getType(), AUTH_TLS);
  EXPECT_EQ(copy.getPassword(), "secret");
  EXPECT_EQ(readFile(global), "global before");
  EXPECT_EQ(readFile(user), "user before");

  // Escape leaves the same way.
  ASSERT_TRUE(runEditor(global, user, [&](const EditorLayout& layout) {
    typeInto(layout, 2, "changed.example");
    screen_->key("Escape");
  }));
  EXPECT_EQ(mList.getConnections()[0]->getHost(), "changed.example");
  EXPECT_EQ(readFile(user), "user before");
}

TEST_F(DialogsOnScreenTest, PortFieldTakesAnyTextModulo65536) {
  CConnectionMetadata* record = addRecord("ported", "ported.example");
  for (const auto& [text, port] : {std::pair{"abc", 0}, std::pair{"65537", 1}, std::pair{"2121", 2121}}) {
    ASSERT_TRUE(runEditor("", path("user.xml"), [&](const EditorLayout& layout) {
      typeInto(layout, 3, text);
      screen_->key("alt+c");
    }));
    EXPECT_EQ(record->getPort(), port) << text;
  }
}

// With two records of one name the form shows the later one, and Delete
// removes the earlier one, which stays alive for whoever holds it.
TEST_F(DialogsOnScreenTest, DeleteWithTwoRecordsOfTheSameName) {
  CConnectionMetadata* earlier = addRecord("twin", "earlier.example");
  CConnectionMetadata* later = addRecord("twin", "later.example");
  CConnectionMetadata* other = addRecord("other", "other.example");
  ASSERT_TRUE(runEditor("", path("user.xml"), [&](const EditorLayout& layout) {
    typeInto(layout, 2, "edited.example");
    screen_->key("alt+e");
    screen_->key("alt+c");
  }));
  auto records = mList.getConnections();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], later);
  EXPECT_EQ(records[1], other);
  EXPECT_EQ(later->getHost(), "edited.example");
  EXPECT_EQ(earlier->getHost(), "earlier.example");
  EXPECT_EQ(earlier->getSession(), "twin");
}

TEST_F(DialogsOnScreenTest, GlobalBoxWorksOnlyWithAGlobalPath) {
  for (bool withGlobalPath : {false, true}) {
    mList.setConnections({});
    ASSERT_TRUE(runEditor(withGlobalPath ? path("global.xml") : "", path("user.xml"), [&](const EditorLayout& layout) {
      screen_->key("alt+n");
      EXPECT_TRUE(screen_->click(layout.globalBoxX(), layout.rowY(0)));
      screen_->key("alt+c");
    }));
    ASSERT_EQ(mList.getConnections().size(), 1u);
    EXPECT_EQ(mList.getConnections()[0]->isGlobal(), withGlobalPath);
  }
}

TEST_F(DialogsOnScreenTest, EditorOpensCentredWithTheRecords) {
  CConnectionMetadata* build = addRecord("Build server", "build.example.org", true);
  build->setType(AUTH_TLS_SECURE);
  build->setUsername("deploy");
  addRecord("Backup NAS", "nas.example.lan")->setType(AUTH_TLS);
  addRecord("Local test", "127.0.0.1")->setPort(2121);
  ASSERT_TRUE(runEditor(path("global.xml"), path("user.xml"), [&](const EditorLayout& layout) {
    EXPECT_NEAR(layout.g.x + layout.g.width / 2, 640, 40);
    EXPECT_NEAR(layout.g.y + layout.g.height / 2, 400, 60);
    screen_->screenshot(shotDirectory() + "/connections-editor.png");
    screen_->key("Escape");
  }));
  EXPECT_FALSE(std::filesystem::exists(path("user.xml")));
}

}  // namespace
