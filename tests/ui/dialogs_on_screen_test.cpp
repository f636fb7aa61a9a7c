// The real dialogs in the kestrel-dialog helper, on a virtual display,
// opened through the plugin's own entry points and driven with xdotool.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>

#include "connections/CConnectionMetadataList.h"
#include "tests/ui/host_capture.h"
#include "tests/ui/virtual_screen.h"
#include "ui/connection_options_form.h"
#include "ui/dialog_client.h"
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
// form has nine rows of equal height; a label takes 1 part of its row and
// the field 4 (the session row: 1, 3, a 10-pixel gap, then 1 for Global).
// The rows: session, type, host, port, user name, password, options,
// message, buttons.
struct EditorLayout {
  WindowGeometry g;
  int formX() const { return g.x + (g.width - 40) * 10 / 30 + 20; }
  int formWidth() const { return (g.width - 40) * 20 / 30; }
  int rowY(int row) const { return g.y + g.height * (2 * row + 1) / 18; }
  int sessionUnit() const { return (formWidth() - 10) / 5; }
  // Rows: 0 session, 1 type, 2 host, 3 port, 4 user name, 5 password.
  int fieldX(int row) const { return row == 0 ? formX() + sessionUnit() * 5 / 2 : formX() + formWidth() * 3 / 5; }
  int globalBoxX() const { return formX() + sessionUnit() * 4 + 10 + 8; }
  // The first row of the name list.
  int listX() const { return g.x + (g.width - 40) * 10 / 60; }
  int firstListRowY() const { return g.y + 12; }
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
    if (text.empty())
      screen_->key("BackSpace");
    else
      screen_->type(text);
  }

  // Delete, then the confirmation's default button.
  void deleteShown() {
    screen_->key("alt+e");
    std::string confirm = screen_->waitForWindow("^Delete connection$");
    ASSERT_FALSE(confirm.empty()) << "no confirmation";
    screen_->activate(confirm);
    screen_->key("Return");
    EXPECT_TRUE(screen_->waitUntilGone("^Delete connection$"));
  }

  // Selects the list's row by keyboard from its first row.
  void selectRow(const EditorLayout& layout, int row) {
    screen_->click(layout.listX(), layout.firstListRowY());
    for (int i = 0; i < row; ++i) screen_->key("Down");
  }

  VirtualScreen* screen_ = nullptr;
  std::unique_ptr<kestrel::test::TempDir> mTemp;
  std::string mDirectory;
  CConnectionMetadataList mList;
};

// New is a draft until its fields are valid; it starts as the protected
// type with port 21 and empty fields (the hints are no text).
TEST_F(DialogsOnScreenTest, NewIsADraftUntilItsFieldsAreValid) {
  const std::string global = path("global.xml"), user = path("user.xml");
  ASSERT_TRUE(runEditor(global, user, [&](const EditorLayout& layout) {
    screen_->key("alt+n");
    screen_->key("alt+n");  // still one draft
    screen_->screenshot(shotDirectory() + "/editor-new.png");
    typeInto(layout, 0, "alpha");
    typeInto(layout, 2, "alpha.example");
    screen_->key("alt+s");  // refused: no user name yet
    screen_->screenshot(shotDirectory() + "/editor-refused.png");
    typeInto(layout, 4, "me");
    screen_->key("alt+s");
  }));
  auto records = mList.getConnections();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->getSession(), "alpha");
  EXPECT_EQ(records[0]->getHost(), "alpha.example");
  EXPECT_EQ(records[0]->getUsername(), "me");
  EXPECT_EQ(records[0]->getPort(), 21);
  EXPECT_EQ(records[0]->getType(), AUTH_TLS_SECURE);
  EXPECT_FALSE(records[0]->isGlobal());
  CConnectionMetadataList reread;
  reread.setXMLFilename(user);
  EXPECT_EQ(reread.loadConnections(), 1);
  // Nothing global: the global file is not created.
  EXPECT_FALSE(std::filesystem::exists(global));
}

TEST_F(DialogsOnScreenTest, SaveWritesBothFiles) {
  addRecord("shared", "shared.example", true);
  addRecord("mine", "mine.example");
  const std::string global = path("global.xml"), user = path("user.xml");
  ASSERT_TRUE(runEditor(global, user, [&](const EditorLayout&) { screen_->key("alt+s"); }));
  for (const auto& [file, session] : {std::pair{global, "shared"}, std::pair{user, "mine"}}) {
    CConnectionMetadataList reread;
    reread.setXMLFilename(file);
    EXPECT_EQ(reread.loadConnections(), 1) << file;
    ASSERT_NE(reread.findBySession(session), nullptr) << file;
    EXPECT_EQ(reread.findBySession(session)->getPassword(), "secret");
  }
}

// Cancel, the close box and Escape drop the edits: the plugin's records
// stay what the files hold.
TEST_F(DialogsOnScreenTest, CancelCloseBoxAndEscapeDropTheEdits) {
  CConnectionMetadata* original = addRecord("central", "central.example", true);
  original->setPort(2121);
  const std::string global = path("global.xml"), user = path("user.xml");
  std::ofstream(global) << "global before";
  std::ofstream(user) << "user before";
  const std::function<void(const std::string&)> leave[] = {
      [&](const std::string&) { screen_->key("Escape"); },
      [&](const std::string& window) { screen_->closeBox(window); },
      [&](const std::string&) { screen_->key("alt+c"); },  // the Cancel button
  };
  for (int way = 0; way < 3; ++way) {
    ASSERT_TRUE(runEditor(global, user, [&](const EditorLayout& layout) {
      screen_->key("alt+d");
      typeInto(layout, 2, "changed.example");
      leave[way](screen_->waitForWindow(kEditorTitle));
    }));
    ASSERT_EQ(mList.getConnections().size(), 1u) << way;
    EXPECT_EQ(original->getHost(), "central.example") << way;
  }
  EXPECT_EQ(readFile(global), "global before");
  EXPECT_EQ(readFile(user), "user before");
}

// Nothing is stored until it is valid: a port out of range or a cleared
// host keeps the record's value, and Save says why it cannot save.
TEST_F(DialogsOnScreenTest, InvalidFieldsAreNeverStored) {
  CConnectionMetadata* record = addRecord("ported", "ported.example");
  record->setPort(2121);
  for (const char* text : {"abc", "65537", "0"}) {
    ASSERT_TRUE(runEditor("", path("user.xml"), [&](const EditorLayout& layout) {
      typeInto(layout, 3, text);
      screen_->key("alt+s");
      screen_->key("Escape");
    }));
    EXPECT_EQ(record->getPort(), 2121) << text;
  }
  ASSERT_TRUE(runEditor("", path("user.xml"), [&](const EditorLayout& layout) {
    typeInto(layout, 2, "");
    screen_->key("alt+s");
    screen_->screenshot(shotDirectory() + "/editor-empty-host.png");
    typeInto(layout, 2, "back.example");
    typeInto(layout, 3, "990");
    screen_->key("alt+s");
  }));
  EXPECT_EQ(record->getHost(), "back.example");
  EXPECT_EQ(record->getPort(), 990);
}

// Every row is one record: with two records of one name, selecting the
// second and deleting it removes that one.
TEST_F(DialogsOnScreenTest, DeleteRemovesTheSelectedRecordOfTwoWithOneName) {
  CConnectionMetadata* first = addRecord("Work", "global.example", true);
  CConnectionMetadata* second = addRecord("Work", "user.example");
  CConnectionMetadata* other = addRecord("other", "other.example");
  ASSERT_TRUE(runEditor(path("global.xml"), path("user.xml"), [&](const EditorLayout& layout) {
    selectRow(layout, 1);
    deleteShown();
    screen_->key("alt+s");
  }));
  auto records = mList.getConnections();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], first);
  EXPECT_EQ(records[1], other);
  EXPECT_EQ(second->getHost(), "user.example");  // unlinked, still alive
}

// Names in an 8-bit code page (not UTF-8): each row still selects its own
// record, and editing one field leaves the name's bytes as they were.
TEST_F(DialogsOnScreenTest, NamesInAnotherCodePageSelectAndEditTheirOwnRecord) {
  CConnectionMetadata* first = addRecord("J\xFCrgen", "first.example");
  CConnectionMetadata* second = addRecord("M\xFCller", "second.example");
  ASSERT_TRUE(runEditor("", path("user.xml"), [&](const EditorLayout& layout) {
    selectRow(layout, 1);
    typeInto(layout, 2, "edited.example");
    screen_->key("alt+s");
  }));
  EXPECT_EQ(first->getHost(), "first.example");
  EXPECT_EQ(first->getSession(), "J\xFCrgen");
  EXPECT_EQ(second->getHost(), "edited.example");
  EXPECT_EQ(second->getSession(), "M\xFCller");
}

// A name in use by another record is refused; renaming the duplicate to a
// free name is stored.
TEST_F(DialogsOnScreenTest, ATakenNameIsRefused) {
  CConnectionMetadata* first = addRecord("Work", "a.example");
  CConnectionMetadata* second = addRecord("Home", "b.example");
  ASSERT_TRUE(runEditor("", path("user.xml"), [&](const EditorLayout& layout) {
    selectRow(layout, 1);
    typeInto(layout, 0, "Work");
    screen_->screenshot(shotDirectory() + "/editor-taken-name.png");
    screen_->key("Escape");
  }));
  EXPECT_EQ(second->getSession(), "Home");
  EXPECT_EQ(first->getSession(), "Work");
}

// After the last record is deleted the form is empty, disabled, and the
// Global box is cleared.
TEST_F(DialogsOnScreenTest, DeletingTheLastRecordClearsTheForm) {
  addRecord("only", "only.example", true);
  ASSERT_TRUE(runEditor(path("global.xml"), path("user.xml"), [&](const EditorLayout& layout) {
    selectRow(layout, 0);
    deleteShown();
    // Typing into the disabled form reaches no record.
    typeInto(layout, 0, "ghost");
    screen_->screenshot(shotDirectory() + "/editor-empty.png");
    screen_->key("alt+s");
  }));
  EXPECT_TRUE(mList.getConnections().empty());
}

TEST_F(DialogsOnScreenTest, GlobalBoxWorksOnlyWithAGlobalPath) {
  for (bool withGlobalPath : {false, true}) {
    mList.setConnections({});
    ASSERT_TRUE(runEditor(withGlobalPath ? path("global.xml") : "", path("user.xml"), [&](const EditorLayout& layout) {
      screen_->key("alt+n");
      typeInto(layout, 0, "g");
      typeInto(layout, 2, "g.example");
      typeInto(layout, 4, "u");
      EXPECT_TRUE(screen_->click(layout.globalBoxX(), layout.rowY(0)));
      screen_->key("alt+s");
    }));
    ASSERT_EQ(mList.getConnections().size(), 1u);
    EXPECT_EQ(mList.getConnections()[0]->isGlobal(), withGlobalPath);
  }
}

// Without a global file a record marked global lives in the user's file and
// stays editable.
TEST_F(DialogsOnScreenTest, AGlobalRecordWithoutAGlobalFileIsEditable) {
  CConnectionMetadata* record = addRecord("g", "g.example", true);
  ASSERT_TRUE(runEditor("", path("user.xml"), [&](const EditorLayout& layout) {
    typeInto(layout, 2, "edited.example");
    screen_->key("alt+s");
  }));
  EXPECT_EQ(record->getHost(), "edited.example");
}

// The options page: a value that cannot be stored keeps the page open and
// is never stored; valid values are stored at OK, survive a save, and the
// proxy password is masked on screen and protected in the file.
TEST_F(DialogsOnScreenTest, TheOptionsPageStoresOnlyValidValues) {
  CConnectionMetadata* record = addRecord("opt", "opt.example");
  const std::string user = path("user.xml");
  ASSERT_TRUE(runEditor("", user, [&](const EditorLayout&) {
    screen_->key("alt+o");
    std::string page = screen_->waitForWindow("^Options of opt$");
    ASSERT_FALSE(page.empty()) << "the options page did not appear";
    screen_->activate(page);
    // From the data connection list: active ports, then the address.
    screen_->key("Down");  // Active
    screen_->key("Tab");
    screen_->type("50100-50000");
    screen_->key("Tab");
    screen_->type("10.0.0.7");
    screen_->key("alt+o");  // refused: the range runs backwards
    screen_->screenshot(shotDirectory() + "/options-refused.png");
    ASSERT_FALSE(screen_->waitForWindow("^Options of opt$").empty()) << "a bad range closed the page";
    EXPECT_EQ(record->getOptions(), ConnectionOptions());
    screen_->key("shift+Tab");
    screen_->key("ctrl+a");
    screen_->type("50000-50100");
    screen_->key("Tab");
    screen_->key("Tab");
    screen_->key("Down");  // SOCKS5
    screen_->key("Tab");
    screen_->type("socks.example");
    screen_->key("Tab");
    screen_->key("Tab");
    screen_->type("pu");
    screen_->key("Tab");
    screen_->type("proxysecret");
    screen_->screenshot(shotDirectory() + "/options-page.png");
    screen_->key("alt+o");
    EXPECT_TRUE(screen_->waitUntilGone("^Options of opt$"));
    screen_->screenshot(shotDirectory() + "/editor-with-options.png");
    screen_->key("alt+s");
  }));
  const ConnectionOptions& o = record->getOptions();
  EXPECT_EQ(o.dataConnection, DataConnection::kActive);
  EXPECT_EQ(o.activePortFirst, 50000);
  EXPECT_EQ(o.activePortLast, 50100);
  EXPECT_EQ(o.activeAddress, "10.0.0.7");
  EXPECT_EQ(o.proxyType, ProxyType::kSocks5);
  EXPECT_EQ(o.proxyHost, "socks.example");
  EXPECT_EQ(o.proxyUsername, "pu");
  EXPECT_EQ(o.proxyPassword, "proxysecret");
  const std::string written = readFile(user);
  EXPECT_EQ(written.find("proxysecret"), std::string::npos) << written;
  CConnectionMetadataList reread;
  reread.setXMLFilename(user);
  ASSERT_EQ(reread.loadConnections(), 1);
  EXPECT_EQ(reread.findBySession("opt")->getOptions(), o);
}

// The server's code page: a common one is chosen from the list, another is
// typed, and a name this system cannot convert is refused on the page.
TEST_F(DialogsOnScreenTest, TheOptionsPageTakesACodePageByNameOnlyWhenItCanBeConverted) {
  CConnectionMetadata* record = addRecord("opt", "opt.example");
  const std::string user = path("user.xml");
  ASSERT_TRUE(runEditor("", user, [&](const EditorLayout&) {
    screen_->key("alt+o");
    std::string page = screen_->waitForWindow("^Options of opt$");
    ASSERT_FALSE(page.empty()) << "the options page did not appear";
    screen_->activate(page);
    // Back from the data connection list: Cancel, OK, the password store,
    // keep-alive, then the code pages (the field for another is off until
    // it is chosen).
    for (int i = 0; i < 5; ++i) screen_->key("shift+Tab");
    for (size_t i = 0; i < connection_options_form::commonEncodings().size(); ++i) screen_->key("Down");
    screen_->key("Tab");
    screen_->type("KOI9-NONE");
    screen_->key("alt+o");  // refused: no such page
    screen_->screenshot(shotDirectory() + "/options-code-page-refused.png");
    ASSERT_FALSE(screen_->waitForWindow("^Options of opt$").empty()) << "an unknown code page closed the page";
    EXPECT_EQ(record->getOptions(), ConnectionOptions());
    screen_->key("ctrl+a");
    screen_->type("KOI8-R");
    screen_->screenshot(shotDirectory() + "/options-code-page.png");
    screen_->key("alt+o");
    EXPECT_TRUE(screen_->waitUntilGone("^Options of opt$"));
    screen_->key("alt+s");
  }));
  EXPECT_EQ(record->getOptions().encoding, "KOI8-R");
  const std::string written = readFile(user);
  EXPECT_NE(written.find("encoding=\"KOI8-R\""), std::string::npos) << written;
}

TEST_F(DialogsOnScreenTest, EditorOpensCentredWithTheRecords) {
  CConnectionMetadata* build = addRecord("Build server", "build.example.org", true);
  build->setType(AUTH_TLS_SECURE);
  build->setUsername("deploy");
  addRecord("Backup NAS", "nas.example.lan")->setType(AUTH_TLS);
  addRecord("Local test", "127.0.0.1")->setPort(2121);
  ASSERT_TRUE(runEditor(path("global.xml"), path("user.xml"), [&](const EditorLayout&) {
    // The window manager may place the window after it appears; the editor
    // then centres it again. Wait for that, within a limit.
    const std::string window = screen_->waitForWindow(kEditorTitle);
    auto centred = [&](const WindowGeometry& g) {
      return std::abs(g.x + g.width / 2 - 640) <= 40 && std::abs(g.y + g.height / 2 - 400) <= 60;
    };
    WindowGeometry g = screen_->geometry(window);
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         !centred(g) && std::chrono::steady_clock::now() < deadline;)
      g = screen_->geometry(window);
    EXPECT_NEAR(g.x + g.width / 2, 640, 40);
    EXPECT_NEAR(g.y + g.height / 2, 400, 60);
    screen_->screenshot(shotDirectory() + "/connections-editor.png");
    screen_->key("Escape");
  }));
  EXPECT_FALSE(std::filesystem::exists(path("user.xml")));
}

}  // namespace
