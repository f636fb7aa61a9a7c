// What the user is told when a connect on the main thread fails: one
// message box naming the server and the reason in words.
#pragma once

#include <cstdint>
#include <string>

#include "ftp/ExchangeResult.h"

namespace connect_failure {

// "Login refused by 127.0.0.1: 530 Login incorrect." and the like; "" when
// there is nothing to tell (the user cancelled).
std::string message(const std::string& host, uint16_t port, const ExchangeResult& result);

}  // namespace connect_failure
