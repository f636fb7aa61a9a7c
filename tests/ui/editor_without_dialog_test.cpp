// The connections editor where it cannot open or its helper fails: the
// list and the files stay as they were. No display server is needed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "connections/CConnectionMetadataList.h"
#include "platform/host_abi.h"
#include "base/CTCCallbacks.h"
#include "tests/ui/helper_fixture.h"
#include "tests/ui/host_capture.h"
#include "ui/dialog_client.h"

namespace {

using kestrel::test::anyContains;
using kestrel::test::HostCapture;

// Googletest builds a new fixture object for each test, so every test starts with an empty list.
class EditorWithoutDialogTest : public kestrel::test::NoDisplayTest {
 protected:
  CConnectionMetadata* addRecord(const std::string& session, const std::string& password = "") {
    auto* record = new CConnectionMetadata();
    record->setSession(session);
    record->setHost("h");
    record->setUsername("u");
    record->setPassword(password);
    mList.addConnection(record);
    return record;
  }
  CConnectionMetadataList mList;
};

// The helper only gets data on its standard input: its command line holds
// nothing but its own name, and the password reaches it there.
TEST_F(EditorWithoutDialogTest, RequestTravelsOnStandardInputOnly) {
  std::string seen = mDirectory + "/seen";
  // The script stores its argument count, copies standard input until it ends and then exits with
  // 1. The editor call therefore fails, but only after the whole request has been recorded.
  useHelper(fakeHelper("recorder", "echo \"$#\" > " + seen + ".argc; cat > " + seen + "; exit 1"));
  addRecord("s", "pa55word");
  EXPECT_FALSE(runConnectionsEditor(mList, "", mDirectory + "/u.xml"));
  // Stays at -1 if the helper never ran, because reading from a stream that failed to open leaves
  // the variable alone. A 0 thus proves that the script wrote its count.
  int arguments = -1;
  std::ifstream(seen + ".argc") >> arguments;
  EXPECT_EQ(arguments, 0);
  std::ifstream input(seen);
  std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  // A field is sent as its name and length, then the value on the next line; "pa55word" has 8
  // characters.
  EXPECT_NE(text.find("password 8\npa55word\n"), std::string::npos);
  for (const auto& m : HostCapture::messages()) EXPECT_EQ(m.second.find("pa55word"), std::string::npos);
}

TEST_F(EditorWithoutDialogTest, CannotOpenLeavesListAndFilesAlone) {
  CConnectionMetadata* record = addRecord("s");
  const std::string userFile = mDirectory + "/untouched.xml";
  // In the scripted answers the number after a field name is the length of its value: "result 11"
  // goes with "unavailable" and "type 4" with "NONE". These scripts drain their input before they
  // answer or die.
  const struct {
    const char* what;
    std::string helper;  // "" for no display at all
    const char* errorPart;
  } cases[] = {
      {"no display", "", "no display"},
      {"missing helper", mDirectory + "/no-such-helper", "cannot start the dialog helper"},
      {"crash", fakeHelper("crash", "cat >/dev/null; kill -SEGV $$"), "killed by signal 11"},
      {"no display for the helper",
       fakeHelper("unavailable", "cat >/dev/null; printf 'kestrel-dialog 1\\n1\\nresult 11\\nunavailable\\nend 0\\n\\n'"),
       "cannot open the display"},
      // An answer naming a record that was never handed over is not applied.
      {"stranger record",
       fakeHelper("stranger", "cat >/dev/null; printf 'kestrel-dialog 1\\n1\\nresult 5\\nclose\\n"
                              "record 1\\n9\\nsession 1\\nx\\nhost 1\\nh\\nport 2\\n21\\nport-text 0\\n\\nusername 1\\nu\\n"
                              "password 0\\n\\ntype 4\\nNONE\\nglobal 5\\nfalse\\nend 0\\n\\n'"),
       "unknown record 9"},
  };
  for (const auto& c : cases) {
    // Clears the captured messages, so an error from an earlier row cannot satisfy the check for
    // this one.
    HostCapture::install();
    // The row without a helper has to come first. useHelper sets DISPLAY, which stays set until
    // TearDown, so a later row would no longer run without a display.
    if (!c.helper.empty()) useHelper(c.helper);
    EXPECT_FALSE(runConnectionsEditor(mList, "", userFile)) << c.what;
    EXPECT_TRUE(anyContains(HostCapture::texts(host::kMsgImportantError), c.errorPart)) << c.what;
    ASSERT_EQ(mList.getConnections().size(), 1u);
    EXPECT_EQ(mList.getConnections()[0], record);
    EXPECT_EQ(record->getSession(), "s");
    EXPECT_FALSE(std::filesystem::exists(userFile)) << c.what;
  }
}

TEST_F(EditorWithoutDialogTest, NeverOpensWhereTheCallMayNotPrompt) {
  std::string started = mDirectory + "/started";
  useHelper(fakeHelper("marker", "touch " + started + "; cat >/dev/null; exit 1"));
  // A display and a working helper are both named at this point, so the refusal comes from this
  // flag. The script would create its marker file before anything else, which makes the missing
  // file proof that it was not started. TearDown turns prompting back on.
  CTCCallbacks::setMayPrompt(false);
  EXPECT_FALSE(runConnectionsEditor(mList, "", mDirectory + "/u.xml"));
  EXPECT_FALSE(std::filesystem::exists(started));
  EXPECT_TRUE(anyContains(HostCapture::texts(host::kMsgImportantError), "cannot open"));
}

// While the user has the dialog, the records lock is free for the plugin's
// other threads, and another program may write the file: the Save takes
// both the user's edit and that program's new record.
TEST_F(EditorWithoutDialogTest, TheLockIsFreeWhileTheDialogIsOpenAndTheSaveKeepsOutsideChanges) {
  const std::string userFile = mDirectory + "/u.xml", shown = mDirectory + "/shown", go = mDirectory + "/go";
  ASSERT_EQ(::mkfifo(shown.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
  // Opened for both directions: neither open waits for the helper.
  const int shownFd = ::open(shown.c_str(), O_RDWR), goFd = ::open(go.c_str(), O_RDWR);
  ASSERT_GE(shownFd, 0);
  ASSERT_GE(goFd, 0);
  useHelper(fakeHelper("waits", "cat >/dev/null; echo shown > " + shown + "; read answer < " + go +
                                    "; printf 'kestrel-dialog 1\\n1\\nresult 5\\nclose\\n"
                                    "record 1\\n1\\nsession 1\\nA\\nhost 6\\nedited\\nport 2\\n21\\n"
                                    "port-text 0\\n\\nusername 1\\nu\\npassword 0\\n\\ntype 4\\nNONE\\n"
                                    "global 5\\nfalse\\nend 0\\n\\n'"));
  {
    std::ofstream(userFile) << "<connections><connection session='A' host='h' username='u'/></connections>";
  }
  mList.setXMLFilename(userFile);
  ASSERT_EQ(mList.loadConnections(), 1);

  std::recursive_mutex recordsLock;
  bool saved = false;
  std::thread editor([&] { saved = runConnectionsEditor(mList, recordsLock, "", userFile); });
  pollfd ready{shownFd, POLLIN, 0};
  const bool open = ::poll(&ready, 1, 30000) == 1;  // bounded, so that a failure cannot hang
  EXPECT_TRUE(open) << "the helper never showed the dialog";
  const bool lockFree = recordsLock.try_lock();
  if (lockFree) recordsLock.unlock();
  EXPECT_TRUE(lockFree) << "the records lock is held while the dialog is open";
  {
    std::ofstream(userFile) << "<connections><connection session='A' host='h' username='u'/>"
                               "<connection session='B' host='b' username='u'/></connections>";
  }
  ASSERT_EQ(::write(goFd, "go\n", 3), 3);
  editor.join();
  ::close(shownFd);
  ::close(goFd);

  EXPECT_TRUE(saved);
  CConnectionMetadataList fresh;
  fresh.setXMLFilename(userFile);
  ASSERT_EQ(fresh.loadConnections(), 2);
  EXPECT_EQ(fresh.findBySession("A")->getHost(), "edited");
  EXPECT_EQ(fresh.findBySession("B")->getHost(), "b");
  EXPECT_NE(mList.findBySession("B"), nullptr);
}

}  // namespace
