/*
 * Carries a connection's options between its record and the editor's page, and judges what was
 * typed there. valuesOf turns the record into text and choices, check names the first field that
 * cannot be stored, and store writes the page back as a whole. store reports no errors, so check
 * has to pass first. Texts the record keeps as unusable are shown in place of the values until
 * store clears them.
 */
#include "ui/connection_options_form.h"

#include <tuple>

#include "connections/connection_options_text.h"

namespace connection_options_form {

namespace text = connection_options_text;

namespace {

// Ties references, so nothing is copied and the result must not outlive `v`. A member added to
// Values has to be added here too, or comparison ignores it.
auto fields(const Values& v) {
  return std::tie(v.dataConnection, v.activePorts, v.activeAddress, v.proxyType, v.proxyHost, v.proxyPort,
                  v.proxyUsername, v.proxyPassword, v.listHidden, v.listing, v.postLogin, v.startFolder, v.keepAlive,
                  v.encoding, v.passwordsInHostStore);
}

// The unusable text kept for the attribute, or `usable`.
std::string shown(const CConnectionMetadata& record, const char* attribute, const std::string& usable) {
  auto kept = record.getUnusableOptionTexts().find(attribute);
  return kept == record.getUnusableOptionTexts().end() ? usable : kept->second;
}

template <class Value>
std::optional<Value> choice(const CConnectionMetadata& record, const char* attribute, Value usable) {
  // An empty choice makes check refuse the page until the user picks one, so a default never
  // silently replaces the unusable text.
  if (record.getUnusableOptionTexts().count(attribute)) return std::nullopt;
  return usable;
}

}  // namespace

const std::vector<NamedEncoding>& commonEncodings() {
  // Built once, on the first call; the returned reference stays valid afterwards.
  static const std::vector<NamedEncoding> kCommon = {
      {"auto", "Automatic (UTF-8 when the server offers it)"},
      {"UTF-8", "UTF-8"},
      {"CP1251", "Cyrillic (Windows-1251)"},
      {"ISO-8859-1", "Western European (ISO-8859-1)"},
      {"ISO-8859-5", "Cyrillic (ISO-8859-5)"},
      {"CP437", "DOS (CP437)"},
      {"CP932", "Japanese (Shift-JIS, CP932)"},
  };
  return kCommon;
}

bool Values::operator==(const Values& other) const { return fields(*this) == fields(other); }

Values valuesOf(const CConnectionMetadata& record) {
  const ConnectionOptions& o = record.getOptions();
  Values v;
  v.dataConnection = choice(record, "data_connection", o.dataConnection);
  // A range of 50000 to 50100 shows as "50000-50100", no range as "". The attribute names passed
  // here must match the keys under which the record keeps its unusable texts.
  v.activePorts =
      shown(record, "active_ports", o.hasPortRange() ? text::portRangeText(o.activePortFirst, o.activePortLast) : "");
  v.activeAddress = shown(record, "active_address", o.activeAddress);
  v.proxyType = choice(record, "proxy_type", o.proxyType);
  v.proxyHost = o.proxyHost;
  // Port 0 stands for no port of its own and shows as ""; store turns that back into 0.
  v.proxyPort = shown(record, "proxy_port", o.proxyPort ? std::to_string(static_cast<unsigned>(o.proxyPort)) : "");
  v.proxyUsername = o.proxyUsername;
  v.proxyPassword = o.proxyPassword;
  v.listHidden = o.listHidden;
  v.listing = choice(record, "listing", o.listing);
  v.postLogin = o.postLogin;
  v.startFolder = o.startFolder;
  v.keepAlive = o.keepAlive;
  v.encoding = shown(record, "encoding", o.encoding);
  v.passwordsInHostStore = o.passwordStore == PasswordStore::kHost;
  return v;
}

Problem check(const Values& v) {
  // Filled by the parse and then dropped; store parses the text again.
  uint16_t first = 0, last = 0;
  if (!v.dataConnection) return {Field::kDataConnection, "Data connection: choose one"};
  if (!v.activePorts.empty() && !text::portRangeFrom(v.activePorts, &first, &last))
    return {Field::kActivePorts,
            "Active ports: enter first-last, such as 50000-50100, from 1 to 65535 and the first not above the last "
            "(or nothing for any port)"};
  if (!v.activeAddress.empty() && !text::isIpAddress(v.activeAddress))
    return {Field::kActiveAddress, "Active address: enter an IPv4 or IPv6 address (or nothing)"};
  if (!v.proxyType) return {Field::kProxyType, "Proxy: choose one"};
  // Reading the type relies on the check before it having returned when none is chosen.
  if (*v.proxyType != ProxyType::kNone && v.proxyHost.empty())
    return {Field::kProxyHost, "Proxy host: enter the proxy's name or address"};
  // Checked even when no proxy is chosen, so a bad port left in the field still stops the storing.
  if (!v.proxyPort.empty() && !text::portFrom(v.proxyPort))
    return {Field::kProxyPort, "Proxy port: enter a number from 1 to 65535 (or nothing for the usual port)"};
  if (!v.listing) return {Field::kListing, "Listing command: choose one"};
  if (!text::isEncoding(v.encoding))
    return {Field::kEncoding,
            "Other code page: enter one this system can convert, such as CP1250 or KOI8-R"};
  return {};
}

void store(const Values& v, CConnectionMetadata& record) {
  // Starts from the defaults, not from the record's options, so an option that Values does not
  // carry would be reset by storing.
  ConnectionOptions o;
  o.dataConnection = v.dataConnection.value_or(o.dataConnection);
  // The result can be ignored because check has already parsed the same text; empty text leaves
  // the default ports.
  if (!v.activePorts.empty()) text::portRangeFrom(v.activePorts, &o.activePortFirst, &o.activePortLast);
  o.activeAddress = v.activeAddress;
  o.proxyType = v.proxyType.value_or(o.proxyType);
  o.proxyHost = v.proxyHost;
  o.proxyPort = text::portFrom(v.proxyPort).value_or(0);
  o.proxyUsername = v.proxyUsername;
  o.proxyPassword = v.proxyPassword;
  o.listHidden = v.listHidden;
  o.listing = v.listing.value_or(o.listing);
  o.postLogin = v.postLogin;
  o.startFolder = v.startFolder;
  o.keepAlive = v.keepAlive;
  o.encoding = v.encoding;
  o.passwordStore = v.passwordsInHostStore ? PasswordStore::kHost : PasswordStore::kFile;
  // Has to come before setOptions: afterwards the record would hold the new password, the two
  // would always compare equal, and the undecodable one would never be dropped.
  if (o.proxyPassword != record.getOptions().proxyPassword) record.setUndecodableProxyPassword("");
  record.setOptions(o);
  // Without this, valuesOf would go on showing the old unusable texts over the values just stored.
  record.setUnusableOptionTexts({});
}

// Builds the text from left to right, with data connection, proxy and hidden files always named
// and the rest when it applies: "active, no proxy, hidden files listed, no keep-alive".
std::string summary(const CConnectionMetadata& record) {
  if (!record.getUnusableOptionTexts().empty()) return "some values cannot be used: correct them";
  const ConnectionOptions& o = record.getOptions();
  std::string out = o.dataConnection == DataConnection::kPassive  ? "passive"
                    : o.dataConnection == DataConnection::kActive ? "active"
                                                                  : "passive, then active";
  if (o.proxyType == ProxyType::kNone)
    out += ", no proxy";
  else
    out += ", " + text::toText(o.proxyType) + " proxy " + o.proxyHost;
  out += o.listHidden ? ", hidden files listed" : ", hidden files not asked for";
  if (o.listing != ListingMethod::kAuto) out += ", " + text::toText(o.listing) + " only";
  // Asks for the parsed commands, not the raw text, so a text that yields no command is not
  // mentioned.
  if (!text::commandLines(o.postLogin).empty()) out += ", commands after login";
  if (!o.startFolder.empty()) out += ", starts in " + o.startFolder;
  if (!o.keepAlive) out += ", no keep-alive";
  if (o.encoding != ConnectionOptions().encoding) out += ", names in " + o.encoding;
  return out;
}

}  // namespace connection_options_form
