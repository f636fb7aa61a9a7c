// Which refused logins are a server's limit of connections per client (the
// texts are the servers' own, see docs/servers.md) and which are not.
#include <gtest/gtest.h>

#include "ftp/connection_limit.h"

namespace {

TEST(ConnectionLimit, TellsALimitFromAnyOtherRefusal) {
  const struct {
    ExchangeResult login;
    bool limit;
  } cases[] = {
      {ExchangeResult::reply(421, "There are too many connections from your internet address."), true},  // vsftpd
      {ExchangeResult::reply(421, "Too many connections (1) from this IP"), true},                       // pure-ftpd
      {ExchangeResult::reply(530, "Sorry, the maximum number of clients (1) from your host are already connected."),
       true},  // proftpd
      {ExchangeResult::reply(530, "Too many users, try again later"), true},
      {ExchangeResult::reply(530, "Login incorrect."), false},
      {ExchangeResult::reply(530, "User kestreltest cannot log in."), false},
      {ExchangeResult::reply(530, "Please login with USER and PASS."), false},
      {ExchangeResult::reply(550, "Too many connections"), false},
      {ExchangeResult::timedOut(), false},
      {ExchangeResult::closed(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(connection_limit::refusedForLimit(c.login), c.limit) << c.login.toString();
}

}  // namespace
