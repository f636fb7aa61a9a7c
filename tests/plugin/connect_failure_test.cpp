// The message box of a failed connect says what happened in words: who
// closed the connection, and on which bound.
#include <gtest/gtest.h>

#include "plugin/connect_failure.h"

namespace {

TEST(ConnectFailure, SaysWhoClosedTheConnection) {
  const struct {
    ExchangeResult result;
    const char* message;
  } cases[] = {
      {ExchangeResult::closed(), "Cannot connect to h:21: the connection was refused or closed by the server."},
      {ExchangeResult::closedOnBound("more than 100 replies without a final one"),
       "Cannot connect to h:21: the connection was closed here because the server sent more than 100 replies "
       "without a final one."},
      {ExchangeResult::reply(530, "Login incorrect"), "Login refused by h: 530 Login incorrect."},
  };
  for (const auto& c : cases) EXPECT_EQ(connect_failure::message("h", 21, c.result), c.message);
}

}  // namespace
