// FTP command lines end at a line break, so an argument holding one (a name
// from a server listing, or typed by the user) would smuggle a second command
// onto the control connection. Such arguments are refused.
#pragma once

#include <string>

// True when the argument may be sent; otherwise writes a line naming the
// command to the host log and returns false.
bool argumentIsSafe(const char* command, const std::string& argument);
