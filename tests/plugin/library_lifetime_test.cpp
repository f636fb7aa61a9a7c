// Attach counting and the order of the teardown at the last detach.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/library_lifetime.h"

namespace {

TEST(LibraryLifetime, SecondAttachDefersTeardownToTheLastDetach) {
  std::vector<std::string> steps;
  lifetime::Teardown teardown;
  teardown.cleanUpDialogHost = [&] { steps.push_back("dialog host"); };
  teardown.destroyDispatcher = [&] { steps.push_back("dispatcher"); };
  teardown.shutDownAce = [&] { steps.push_back("ace"); };
  teardown.deleteLog = [&] { steps.push_back("log"); };
  lifetime::setTeardown(teardown);

  int first = 0, second = 0;
  // Other attaches may already be counted in this process, so the checks are relative to this
  // base. From 0 the count runs 2, 1, 0, and only the last step tears down.
  const int base = lifetime::attachCount();
  lifetime::attachLibrary(&first);
  lifetime::attachLibrary(&second);
  EXPECT_EQ(lifetime::attachCount(), base + 2);
  if (base == 0) {
    // The second attach must not replace the first handle.
    EXPECT_EQ(lifetime::moduleHandle(), &first);
  }

  lifetime::detachLibrary();
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(lifetime::attachCount(), base + 1);

  lifetime::detachLibrary();
  if (base == 0) {
    EXPECT_EQ(steps, (std::vector<std::string>{"dialog host", "dispatcher", "ace", "log"}));
    // A stray detach after the last one does nothing.
    lifetime::detachLibrary();
    EXPECT_EQ(lifetime::attachCount(), 0);
    EXPECT_EQ(steps.size(), 4u);
  }
  // The callbacks refer to the local steps vector, so they must be removed before it goes out of
  // scope; a later last detach would otherwise write to a dead object.
  lifetime::setTeardown({});
}

}  // namespace
