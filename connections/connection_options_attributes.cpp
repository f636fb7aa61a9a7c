#include "connections/connection_options_attributes.h"

#include "connections/connection_options_text.h"

namespace connection_options_attributes {

namespace {

namespace text = connection_options_text;

// What each attribute may hold, for the user's line.
const std::pair<const char*, const char*> kExpected[] = {
    {"data_connection", "passive, active or auto"},
    {"active_ports", "a range FIRST-LAST of ports from 1 to 65535"},
    {"active_address", "an IPv4 or IPv6 address"},
    {"proxy_type", "NONE, SOCKS4A, SOCKS5, HTTP or USER@HOST"},
    {"proxy_port", "a number from 1 to 65535"},
    {"list_hidden", "true or false"},
    {"listing", "auto, mlsd or list"},
    {"keep_alive", "true or false"},
    {"encoding", "auto, UTF-8 or the name of a code page this system can convert (CP1251, ISO-8859-1, ...)"},
    {"password_store", "file or host"},
};

// Reads one attribute with `parse` when the element has it; a text `parse`
// refuses is kept in `unusable`.
template <class Parse>
void readOne(const ValueOf& valueOf, const char* name, UnusableTexts* unusable, Parse parse) {
  const char* value = valueOf(name);
  if (value && !parse(std::string(value))) (*unusable)[name] = value;
}

template <class Value>
bool take(std::optional<Value> parsed, Value* target) {
  if (parsed) *target = *parsed;
  return parsed.has_value();
}

}  // namespace

ConnectionOptions read(const ValueOf& valueOf, UnusableTexts* unusable) {
  ConnectionOptions o;
  readOne(valueOf, "data_connection", unusable,
          [&](const std::string& v) { return take(text::dataConnectionFrom(v), &o.dataConnection); });
  readOne(valueOf, "active_ports", unusable,
          [&](const std::string& v) { return text::portRangeFrom(v, &o.activePortFirst, &o.activePortLast); });
  readOne(valueOf, "active_address", unusable, [&](const std::string& v) {
    if (!text::isIpAddress(v)) return false;
    o.activeAddress = v;
    return true;
  });
  readOne(valueOf, "proxy_type", unusable,
          [&](const std::string& v) { return take(text::proxyTypeFrom(v), &o.proxyType); });
  if (const char* host = valueOf("proxy_host")) o.proxyHost = host;
  readOne(valueOf, "proxy_port", unusable, [&](const std::string& v) { return take(text::portFrom(v), &o.proxyPort); });
  if (const char* user = valueOf("proxy_username")) o.proxyUsername = user;
  readOne(valueOf, "list_hidden", unusable, [&](const std::string& v) { return take(text::booleanFrom(v), &o.listHidden); });
  readOne(valueOf, "listing", unusable, [&](const std::string& v) { return take(text::listingFrom(v), &o.listing); });
  if (const char* commands = valueOf("post_login")) o.postLogin = commands;
  if (const char* folder = valueOf("start_folder")) o.startFolder = folder;
  readOne(valueOf, "keep_alive", unusable, [&](const std::string& v) { return take(text::booleanFrom(v), &o.keepAlive); });
  readOne(valueOf, "encoding", unusable, [&](const std::string& v) {
    if (!text::isEncoding(v)) return false;
    o.encoding = v;
    return true;
  });
  readOne(valueOf, "password_store", unusable,
          [&](const std::string& v) { return take(text::passwordStoreFrom(v), &o.passwordStore); });
  return o;
}

std::vector<std::pair<std::string, std::string>> toWrite(const ConnectionOptions& o, const UnusableTexts& unusable,
                                                         const std::string& proxyPassword) {
  const ConnectionOptions d;
  std::vector<std::pair<std::string, std::string>> out;
  auto add = [&](const char* name, bool differs, const std::string& value) {
    auto kept = unusable.find(name);
    if (kept != unusable.end())
      out.emplace_back(name, kept->second);
    else if (differs)
      out.emplace_back(name, value);
  };
  add("data_connection", o.dataConnection != d.dataConnection, text::toText(o.dataConnection));
  add("active_ports", o.hasPortRange(), text::portRangeText(o.activePortFirst, o.activePortLast));
  add("active_address", !o.activeAddress.empty(), o.activeAddress);
  add("proxy_type", o.proxyType != d.proxyType, text::toText(o.proxyType));
  add("proxy_host", !o.proxyHost.empty(), o.proxyHost);
  add("proxy_port", o.proxyPort != 0, std::to_string(static_cast<unsigned>(o.proxyPort)));
  add("proxy_username", !o.proxyUsername.empty(), o.proxyUsername);
  add("proxy_password", !proxyPassword.empty(), proxyPassword);
  add("list_hidden", o.listHidden != d.listHidden, o.listHidden ? "true" : "false");
  add("listing", o.listing != d.listing, text::toText(o.listing));
  add("post_login", !o.postLogin.empty(), o.postLogin);
  add("start_folder", !o.startFolder.empty(), o.startFolder);
  add("keep_alive", o.keepAlive != d.keepAlive, o.keepAlive ? "true" : "false");
  add("encoding", o.encoding != d.encoding, o.encoding);
  add("password_store", o.passwordStore != d.passwordStore, text::toText(o.passwordStore));
  return out;
}

const std::vector<std::string>& names() {
  static const std::vector<std::string> kNames = {
      "data_connection", "active_ports",   "active_address", "proxy_type", "proxy_host",   "proxy_port", "proxy_username",
      "proxy_password",  "list_hidden",    "listing",        "post_login", "start_folder", "keep_alive",
      "encoding", "password_store"};
  return kNames;
}

std::map<std::string, std::string> textsOf(const ConnectionOptions& options, const UnusableTexts& unusable) {
  std::map<std::string, std::string> texts;
  for (const std::string& name : names()) texts[name] = "";
  for (const auto& attribute : toWrite(options, unusable, options.proxyPassword)) texts[attribute.first] = attribute.second;
  return texts;
}

ConnectionOptions fromTexts(const std::map<std::string, std::string>& texts, UnusableTexts* unusable) {
  ConnectionOptions options = read(
      [&](const char* name) -> const char* {
        auto it = texts.find(name);
        return it == texts.end() || it->second.empty() ? nullptr : it->second.c_str();
      },
      unusable);
  auto password = texts.find("proxy_password");
  if (password != texts.end()) options.proxyPassword = password->second;
  return options;
}

std::string problemWith(const ConnectionOptions& options, const UnusableTexts& unusable) {
  for (const auto& expected : kExpected) {
    auto kept = unusable.find(expected.first);
    if (kept != unusable.end())
      return std::string("its ") + expected.first + " \"" + kept->second + "\" is not " + expected.second +
             " (correct it in the editor)";
  }
  // Never a direct connection in place of the proxy the user asked for.
  if (options.proxyType != ProxyType::kNone && options.proxyHost.empty())
    return "its proxy has no host (set one in the editor, or choose no proxy)";
  return "";
}

}  // namespace connection_options_attributes
