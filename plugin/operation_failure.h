// What the user is told when the server refuses an operation of an open
// connection (a listing, a delete, a rename, a folder made or removed): the
// host shows such a failure as an empty folder or in words of its own that
// never say why.
#pragma once

#include <cstdint>
#include <string>

#include "ftp/ExchangeResult.h"

namespace operation_failure {

// Why, in words: the server's reply where there is one.
std::string reason(const ExchangeResult& result);

// "Cannot delete /A/x.txt on 127.0.0.1:2121: the server answered 550
// Permission denied."; "" when there is nothing to tell (the user
// cancelled).
std::string message(const std::string& operation, const std::string& path, const std::string& host, uint16_t port,
                    const ExchangeResult& result);

}  // namespace operation_failure
