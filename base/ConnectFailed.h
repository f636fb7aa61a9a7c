// Raised when a session cannot be opened or reopened. Never leaves an export.
#pragma once

#include <exception>

class ConnectFailed : public std::exception {
 public:
  const char* what() const noexcept override { return "connect failed"; }
};
