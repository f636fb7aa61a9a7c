#include "connections/connection_summary.h"

#include "connections/CConnectionMetadata.h"
#include "connections/CConnectionMetadataList.h"
#include "connections/connection_options_text.h"

namespace connection_summary {

namespace {

namespace text = connection_options_text;

std::string secretState(const std::string& clear, const std::string& undecodable, const char* whenEmpty) {
  if (!clear.empty()) return "set";
  if (!undecodable.empty()) return "stored, but it cannot be read here (asked for when needed)";
  return whenEmpty;
}

std::string orElse(const std::string& value, const char* fallback) { return value.empty() ? fallback : value; }

// The value as shown, or the unusable text as it was read.
std::string shown(const CConnectionMetadata& record, const char* attribute, const std::string& value) {
  auto kept = record.getUnusableOptionTexts().find(attribute);
  if (kept == record.getUnusableOptionTexts().end()) return value;
  return "\"" + kept->second + "\" (unusable)";
}

}  // namespace

std::vector<std::string> lines(const CConnectionMetadata& record) {
  const ConnectionOptions& o = record.getOptions();
  const std::string& badPort = record.getUnusablePortText();
  const std::string& unknownType = record.getUnknownTypeText();
  std::vector<std::string> out = {
      "session: " + record.getSession(),
      "host: " + record.getHost(),
      "port: " + (badPort.empty() ? std::to_string(static_cast<unsigned>(record.getPort())) : "\"" + badPort + "\" (unusable)"),
      "username: " + record.getUsername(),
      "password: " + secretState(record.getPassword(), record.getUndecodablePassword(), "none stored (asked at login)"),
      "type: " + (unknownType.empty() ? CConnectionMetadataList::typeToString(record.getType())
                                      : "\"" + unknownType + "\" (unusable)"),
      std::string("global: ") + (record.isGlobal() ? "true" : "false"),
      "data_connection: " + shown(record, "data_connection", text::toText(o.dataConnection)),
      "active_ports: " + shown(record, "active_ports",
                               o.hasPortRange() ? text::portRangeText(o.activePortFirst, o.activePortLast)
                                                : "any the system gives"),
      "active_address: " + shown(record, "active_address", orElse(o.activeAddress, "the control connection's")),
      "proxy_type: " + shown(record, "proxy_type", text::toText(o.proxyType)),
  };
  if (o.proxyType != ProxyType::kNone || !o.proxyHost.empty()) {
    out.push_back("proxy_host: " + o.proxyHost);
    out.push_back("proxy_port: " + shown(record, "proxy_port",
                                         std::to_string(static_cast<unsigned>(o.proxyPortOrDefault())) +
                                             (o.proxyPort == 0 ? " (the type's usual port)" : "")));
    out.push_back("proxy_username: " + o.proxyUsername);
    out.push_back("proxy_password: " + secretState(o.proxyPassword, record.getUndecodableProxyPassword(), "none"));
  }
  out.push_back("list_hidden: " + shown(record, "list_hidden", o.listHidden ? "true" : "false"));
  out.push_back("listing: " + shown(record, "listing", text::toText(o.listing)));
  const std::vector<std::string> commands = text::commandLines(o.postLogin);
  if (commands.empty()) out.push_back("post_login: none");
  for (const std::string& command : commands) out.push_back("post_login: " + command);
  out.push_back("start_folder: " + orElse(o.startFolder, "the folder the server gives at login"));
  out.push_back("keep_alive: " + shown(record, "keep_alive", o.keepAlive ? "true" : "false"));
  out.push_back("encoding: " + shown(record, "encoding", o.encoding));
  const std::string why = record.whyUnusable();
  if (!why.empty()) out.push_back("cannot be opened: " + why);
  return out;
}

}  // namespace connection_summary
