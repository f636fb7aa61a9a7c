// Raised when a session cannot be opened or reopened. Never leaves an export.
#pragma once

#include <exception>

class ConnectFailed : public std::exception {
 public:
  // userCancelled: the user cancelled a password prompt; the host is told
  // "user abort", not an error of its own.
  explicit ConnectFailed(bool userCancelled = false) : mUserCancelled(userCancelled) {}
  const char* what() const noexcept override { return "connect failed"; }
  bool userCancelled() const { return mUserCancelled; }

 private:
  bool mUserCancelled;
};
