// The plain login most scripted-server tests start with: the banner, then
// USER 331, PASS 230 and PWD 257 naming the home directory.
#pragma once

#include <string>

#include "tests/support/scripted_ftp_server.h"

namespace kestrel::test {

constexpr const char kReadyBanner[] = "220 ready\r\n";

// Appends the login to `script` and returns it, for chaining what follows.
FtpScript& addLogin(FtpScript& script, const std::string& home = "/home/ftp",
                    const std::string& banner = kReadyBanner);
// A script that starts with the login.
FtpScript loginScript(const std::string& home = "/home/ftp", const std::string& banner = kReadyBanner);

}  // namespace kestrel::test
