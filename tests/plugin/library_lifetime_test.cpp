// Attach counting and the order of the teardown at the last detach.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/library_lifetime.h"

namespace {

TEST(LibraryLifetime, SecondAttachDefersTeardownToTheLastDetach) {
  std::vector<std::string> steps;
  library_lifetime::Teardown teardown;
  teardown.cleanUpDialogHost = [&] { steps.push_back("dialog host"); };
  teardown.destroyDispatcher = [&] {
    steps.push_back("dispatcher");
    return true;
  };
  teardown.shutDownAce = [&] { steps.push_back("ace"); };
  teardown.deleteLog = [&] { steps.push_back("log"); };
  library_lifetime::setTeardown(teardown);

  int first = 0, second = 0;
  const int base = library_lifetime::attachCount();
  library_lifetime::attachLibrary(&first);
  library_lifetime::attachLibrary(&second);
  EXPECT_EQ(library_lifetime::attachCount(), base + 2);
  if (base == 0) {
    EXPECT_EQ(library_lifetime::moduleHandle(), &first);
  }

  library_lifetime::detachLibrary();
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(library_lifetime::attachCount(), base + 1);

  library_lifetime::detachLibrary();
  if (base == 0) {
    EXPECT_EQ(steps, (std::vector<std::string>{"dialog host", "dispatcher", "ace", "log"}));
    // A stray detach after the last one does nothing.
    library_lifetime::detachLibrary();
    EXPECT_EQ(library_lifetime::attachCount(), 0);
    EXPECT_EQ(steps.size(), 4u);
  }
  library_lifetime::setTeardown({});
}

// Exports still running on other threads when the unload gives up waiting
// for them: what they use (the dispatcher, ACE, the log) stays.
TEST(LibraryLifetime, ADispatcherLeftToRunningExportsKeepsAceAndTheLog) {
  std::vector<std::string> steps;
  library_lifetime::Teardown teardown;
  teardown.destroyDispatcher = [&] {
    steps.push_back("dispatcher");
    return false;
  };
  teardown.shutDownAce = [&] { steps.push_back("ace"); };
  teardown.deleteLog = [&] { steps.push_back("log"); };
  library_lifetime::setTeardown(teardown);

  int module = 0;
  const bool last = library_lifetime::attachCount() == 0;
  library_lifetime::attachLibrary(&module);
  library_lifetime::detachLibrary();
  if (last) {
    EXPECT_EQ(steps, std::vector<std::string>{"dispatcher"});
  }
  library_lifetime::setTeardown({});
}

}  // namespace
