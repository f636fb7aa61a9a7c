// A login that asks the user for the password again after the server
// refused one, the same for a session's first login and for its reconnects.
#pragma once

#include <string>

#include "ftp/FtpSession.h"

class CTCCallbacks;

namespace login_asking_again {

// How often the password is asked again after the server refused one.
constexpr int kPasswordRetries = 3;

// The prompt after the server refused a password, title and text: the user
// must see that the last one was wrong, not only that one is wanted.
constexpr const char kRefusedTitle[] = "Kestrel: password refused";
// "The server refused the password for tester@127.0.0.1; enter it again"
std::string passwordPrompt(const std::string& user, const std::string& host);

enum class Outcome { kLoggedIn, kFailed, kCancelled };

// session.connect(), and again with the password the user types after a
// 530 to PASS (not one that says the server is full), at most
// kPasswordRetries times. Only when `mayAsk` (the
// host's main thread): a prompt from anywhere else waits for a thread that
// may be waiting for us. kCancelled when the user cancelled a prompt, this
// one or the first one of the login.
Outcome logIn(FtpSession& session, CTCCallbacks* callbacks, const std::string& user, const std::string& host,
              bool mayAsk);

}  // namespace login_asking_again
