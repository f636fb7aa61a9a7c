// What the user is told when a connect on the main thread fails: one
// message box naming the server and the reason in words.
#pragma once

#include <cstdint>
#include <string>

#include "ftp/ExchangeResult.h"

namespace connect_failure {

// How often the password is asked again after the server refused one.
constexpr int kPasswordRetries = 3;

// "Login refused by 127.0.0.1: 530 Login incorrect." and the like; "" when
// there is nothing to tell (the user cancelled).
std::string message(const std::string& host, uint16_t port, const ExchangeResult& result);

// "Password for tester@127.0.0.1:"
std::string passwordPrompt(const std::string& user, const std::string& host);

}  // namespace connect_failure
