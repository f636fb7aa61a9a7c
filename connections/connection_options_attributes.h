// A record's options as attributes of its "connection" element: each is
// optional, absent means the default, and only a value that differs from
// the default is written. The proxy password is not among them: it is
// protected as the login password is, by the file's reader and writer.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "connections/ConnectionOptions.h"

namespace connection_options_attributes {

// An attribute's value, or null when the element does not have it.
using ValueOf = std::function<const char*(const char* name)>;
// Attribute name -> the text as read, for each value that could not be used.
using UnusableTexts = std::map<std::string, std::string>;

// The options the attributes name. A value that cannot be read leaves its
// option at the default and is kept in `unusable` under its name.
ConnectionOptions read(const ValueOf& valueOf, UnusableTexts* unusable);

// The attributes to write, in a fixed order: the options that differ from the
// default, and every unusable text as it was read. `proxyPassword` is the
// stored (protected) form, written when not empty; options.proxyPassword is
// never written.
std::vector<std::pair<std::string, std::string>> toWrite(const ConnectionOptions& options,
                                                         const UnusableTexts& unusable,
                                                         const std::string& proxyPassword);

// Every option's attribute name, in the order the file writes them, the
// proxy password among them.
const std::vector<std::string>& names();

// Every option as text by attribute name, for an editor: the value as the
// file writes it ("" for the default), an unusable text as it was read, the
// proxy password in clear.
std::map<std::string, std::string> textsOf(const ConnectionOptions& options, const UnusableTexts& unusable);
// The options of such texts: "" is the default, a text that cannot be read
// is kept in `unusable` as read() keeps it.
ConnectionOptions fromTexts(const std::map<std::string, std::string>& texts, UnusableTexts* unusable);

// Why the options make the record unusable ("" when they do not): a value
// that could not be read, or a proxy without a host.
std::string problemWith(const ConnectionOptions& options, const UnusableTexts& unusable);

}  // namespace connection_options_attributes
