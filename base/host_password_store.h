// The host's own password store, when the host handed one over: passwords
// kept there are protected by the host's master password, not by a key file
// beside the connections file. Process-wide, as the other host callbacks.
#pragma once

#include <string>

#include "platform/host_abi.h"

namespace host_password_store {

enum class Answer {
  kOk,
  kNotFound,     // nothing under the name, or the master password was not entered
  kCancelled,    // the user cancelled the host's master-password question
  kFailed,       // any other answer of the host
  kUnavailable,  // the host handed over no store
};

// The callbacks as FsSetCryptCallback and its W form hand them over. The
// wide one is used whenever it was given.
void setCallback(int pluginNr, host::CryptCallback callback, int cryptoNr, int flags);
void setCallbackW(int pluginNr, host::CryptCallbackW callback, int cryptoNr, int flags);
// Forgets both, at unload.
void forget();

bool available();
// Whether the user has set a master password in the host.
bool masterPasswordSet();

Answer save(const std::string& name, const std::string& secret);
// `mayAsk` false: the host must not show its master-password question (a
// worker thread, or an export that may not prompt).
Answer load(const std::string& name, bool mayAsk, std::string* secret);
Answer copy(const std::string& from, const std::string& to);
Answer move(const std::string& from, const std::string& to);
Answer remove(const std::string& name);

// What an answer means, for a line to the user.
std::string describe(Answer answer);

}  // namespace host_password_store
