// The three callbacks this host hands to FsInit, and their wide forms for
// FsInitW; each shows the plugin's text as the host's (UTF-8).
//
// log: each message on standard error, tagged with its type.
// progress: a bar on a terminal, percentage lines otherwise; 1 (stop) once
//   the user pressed Ctrl-C.
// request: the password without echo, yes/no and other questions at a prompt
//   (from standard input when it is not a terminal).
#pragma once

#include <string>
#include <vector>

#include "platform/host_abi.h"

namespace callbacks {

void logMessage(int pluginNr, int msgType, char* text);
int progress(int pluginNr, char* source, char* target, int percent);
int request(int pluginNr, int requestType, char* title, char* text, char* answer, int maxLength);
void logMessageW(int pluginNr, int msgType, host::WideChar* text);
int progressW(int pluginNr, host::WideChar* source, host::WideChar* target, int percent);
int requestW(int pluginNr, int requestType, host::WideChar* title, host::WideChar* text, host::WideChar* answer,
             int maxLength);

// "connect", "details", ... for the log tag.
const char* messageTypeName(int msgType);

// Ends a progress bar left on the terminal line, if any.
void finishProgress();

// While `address` is set (the plugin's Quick connect is being opened for
// an address typed on the command line), the plugin's question for an
// address gets it, and its question for the password gets the value of
// KESTREL_PASSWORD when that is set (a prompt without echo otherwise).
void answerAddress(const std::string* address);

// While `lines` is set, log messages of the details type go to it instead of
// standard error (null: back to standard error).
void captureDetails(std::vector<std::string>* lines);

}  // namespace callbacks
