/*
 * Converts dialog requests and answers to one framed text and back. Encoding flattens a structure
 * into an ordered list of named fields, which encodeMessage frames; decoding undoes the frame with
 * decodeMessage and then matches the names by position. Requests and answers share one record
 * layout, so appendRecord and readRecords with readOptions have to change together. The functions
 * share only constant tables, and a decoder that meets one bad field gives nothing rather than a
 * partial result.
 */
#include "ui/dialog_protocol.h"

#include <cstdlib>

#include "connections/connection_options_attributes.h"

namespace dialog {
namespace {

constexpr const char kVersionField[] = "kestrel-dialog";
constexpr const char kEndField[] = "end";
// Eight digits hold at most 99999999, so strtoul cannot overflow in readField; the tighter bound
// is kMaxFieldValue, tested after the conversion.
constexpr size_t kMaxLengthDigits = 8;

// The length counts bytes, which lets a value contain line feeds: "port" with "21" becomes "port
// 2", LF, "21", LF. Nothing is checked here, but the reader rejects the whole message if a name
// fails isFieldName or a value exceeds kMaxFieldValue.
void appendField(std::string& out, const std::string& name, const std::string& value) {
  out += name;
  out += ' ';
  out += std::to_string(value.size());
  out += '\n';
  out += value;
  out += '\n';
}

bool isFieldName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
  return true;
}

// Reads one field at pos; advances pos past it.
bool readField(const std::string& text, size_t& pos, Field& field) {
  size_t blank = text.find(' ', pos);
  if (blank == std::string::npos) return false;
  std::string name = text.substr(pos, blank - pos);
  // The blank may have been found far beyond this field; the text up to it then holds a line feed
  // or another foreign character and fails here.
  if (!isFieldName(name)) return false;
  size_t lineEnd = text.find('\n', blank + 1);
  if (lineEnd == std::string::npos) return false;
  std::string digits = text.substr(blank + 1, lineEnd - blank - 1);
  if (digits.empty() || digits.size() > kMaxLengthDigits) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  size_t length = std::strtoul(digits.c_str(), nullptr, 10);
  if (length > kMaxFieldValue) return false;
  size_t valueStart = lineEnd + 1;
  // The size test must come first, since it keeps the index in range. For "port 2", LF, "21", LF
  // read from 0, the value starts at 7, its closing LF is at 9 and pos becomes 10.
  if (text.size() < valueStart + length + 1 || text[valueStart + length] != '\n') return false;
  // Both outputs are assigned only after every check, so a failed read leaves field and pos as
  // they were.
  field.first = std::move(name);
  field.second = text.substr(valueStart, length);
  pos = valueStart + length + 1;
  return true;
}

// Accepts plain digits only, with no sign or blanks; leading zeros pass, so "0021" is 21. Ten
// digits are enough for 4294967295, the largest record id. value is untouched on failure.
bool parseUnsigned(const std::string& text, unsigned long limit, unsigned& value) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  unsigned long parsed = std::strtoul(text.c_str(), nullptr, 10);
  if (parsed > limit) return false;
  value = static_cast<unsigned>(parsed);
  return true;
}

// The order is part of the message format: readRecords checks the names against this table and
// then picks values by fixed offset, such as at + 3 for the port.
const char* const kRecordFields[] = {"record",   "session",  "host", "port",  "port-text",
                                     "username", "password", "type", "global"};
constexpr size_t kRecordFieldCount = sizeof(kRecordFields) / sizeof(kRecordFields[0]);

// An option's field: its attribute name with "-" for "_".
std::string optionField(std::string attribute) {
  for (char& c : attribute)
    if (c == '_') c = '-';
  return attribute;
}

void appendRecord(Fields& fields, const RecordData& r) {
  fields.emplace_back("record", std::to_string(r.id));
  fields.emplace_back("session", r.session);
  fields.emplace_back("host", r.host);
  fields.emplace_back("port", std::to_string(r.port));
  fields.emplace_back("port-text", r.portText);
  fields.emplace_back("username", r.username);
  fields.emplace_back("password", r.password);
  fields.emplace_back("type", r.type);
  fields.emplace_back("global", r.global ? "true" : "false");
  if (!r.options) return;
  // Every known option is written, a missing one as an empty value, because readOptions accepts
  // only the complete set in this order.
  for (const std::string& name : connection_options_attributes::names()) {
    auto it = r.options->find(name);
    fields.emplace_back(optionField(name), it == r.options->end() ? std::string() : it->second);
  }
}

// After a record's fixed fields: either every option field in order, or
// none. Advances `at` past them.
bool readOptions(const Fields& fields, size_t& at, RecordData& r) {
  const std::vector<std::string>& names = connection_options_attributes::names();
  // The first option name alone decides whether options follow. Without it the record is still
  // valid: r.options stays unset and at does not move, so the next record is read from here.
  if (at >= fields.size() || fields[at].first != optionField(names.front())) return true;
  if (fields.size() - at < names.size()) return false;
  // Collected in a local map so that r.options is set only once the whole set has matched.
  std::map<std::string, std::string> options;
  for (const std::string& name : names) {
    if (fields[at].first != optionField(name)) return false;
    options[name] = fields[at++].second;
  }
  r.options = std::move(options);
  return true;
}

// Reads the records that fill fields from index `at` to the end. Each record
// is its nine fields in the order written, then its options or none.
bool readRecords(const Fields& fields, size_t at, std::vector<RecordData>& records) {
  while (at < fields.size()) {
    // Checked before the fixed offsets below are used. Having no fields left at the start is fine
    // and gives an empty list.
    if (fields.size() - at < kRecordFieldCount) return false;
    for (size_t i = 0; i < kRecordFieldCount; ++i)
      if (fields[at + i].first != kRecordFields[i]) return false;
    RecordData r;
    if (!parseUnsigned(fields[at].second, 0xFFFFFFFFul, r.id)) return false;
    r.session = fields[at + 1].second;
    r.host = fields[at + 2].second;
    if (!parseUnsigned(fields[at + 3].second, 65535, r.port)) return false;
    r.portText = fields[at + 4].second;
    r.username = fields[at + 5].second;
    r.password = fields[at + 6].second;
    r.type = fields[at + 7].second;
    const std::string& global = fields[at + 8].second;
    if (global != "true" && global != "false") return false;
    r.global = global == "true";
    // readOptions expects at to be just past the fixed fields. Two records without options
    // starting at index 1 occupy 1 to 9 and 10 to 18.
    at += kRecordFieldCount;
    if (!readOptions(fields, at, r)) return false;
    records.push_back(std::move(r));
  }
  return true;
}

// Used in both directions. An outcome without a row here would be encoded without its "result"
// field, and decodeAnswer would reject that message.
const struct {
  Outcome outcome;
  const char* text;
} kOutcomes[] = {{Outcome::Accept, "accept"},
                 {Outcome::AlwaysTrust, "always"},
                 {Outcome::Disconnect, "disconnect"},
                 {Outcome::Close, "close"},
                 {Outcome::Cancel, "cancel"},
                 {Outcome::Unavailable, "unavailable"}};

}  // namespace

// The fields must not include one named "end": the reader would stop there and reject the message
// for the text that follows.
std::string encodeMessage(const Fields& fields) {
  std::string out;
  appendField(out, kVersionField, kProtocolVersion);
  for (const Field& field : fields) appendField(out, field.first, field.second);
  appendField(out, kEndField, "");
  return out;
}

std::optional<Fields> decodeMessage(const std::string& text) {
  size_t pos = 0;
  Field field;
  if (!readField(text, pos, field) || field.first != kVersionField || field.second != kProtocolVersion)
    return std::nullopt;
  Fields fields;
  while (pos < text.size()) {
    if (!readField(text, pos, field)) return std::nullopt;
    if (field.first == kEndField) {
      // The end field counts only when it is empty and reaches the last byte of the text.
      if (!field.second.empty() || pos != text.size()) return std::nullopt;
      return fields;
    }
    // field can be reused after the move because readField assigns both of its members on success.
    fields.push_back(std::move(field));
  }
  return std::nullopt;  // no end field: the writer stopped early
}

std::string encodeRequest(const CertificateRequest& request) {
  Fields fields{{"dialog", "certificate"}};
  // The warning is left out when empty, and decodeRequest in turn refuses a warning field with an
  // empty value.
  if (!request.warning.empty()) fields.emplace_back("warning", request.warning);
  for (const std::string& line : request.reportLines) fields.emplace_back("line", line);
  return encodeMessage(fields);
}

std::string encodeRequest(const ConnectionsRequest& request) {
  Fields fields{{"dialog", "connections"},
                {"global-path", request.globalPath},
                {"user-path", request.userPath},
                {"global-read-only", request.globalReadOnly},
                {"notes", request.notes}};
  if (!request.selected.empty()) fields.emplace_back("selected", request.selected);
  for (const RecordData& r : request.records) appendRecord(fields, r);
  return encodeMessage(fields);
}

// On success exactly one of the two members is set, so callers can choose the dialog by testing
// either.
std::optional<Request> decodeRequest(const std::string& text) {
  std::optional<Fields> fields = decodeMessage(text);
  if (!fields || fields->empty() || (*fields)[0].first != "dialog") return std::nullopt;
  const std::string& kind = (*fields)[0].second;
  Request request;
  if (kind == "certificate") {
    CertificateRequest cert;
    size_t first = 1;
    if (fields->size() > 1 && (*fields)[1].first == "warning") {
      cert.warning = (*fields)[1].second;
      if (cert.warning.empty()) return std::nullopt;
      first = 2;
    }
    for (size_t i = first; i < fields->size(); ++i) {
      if ((*fields)[i].first != "line") return std::nullopt;
      cert.reportLines.push_back((*fields)[i].second);
    }
    request.certificate = std::move(cert);
    return request;
  }
  if (kind == "connections") {
    const char* const kHead[] = {"global-path", "user-path", "global-read-only", "notes"};
    // Five is the dialog field plus the four heads; the test keeps the fixed indexes below in
    // range.
    if (fields->size() < 5) return std::nullopt;
    for (size_t i = 0; i < 4; ++i)
      if ((*fields)[i + 1].first != kHead[i]) return std::nullopt;
    ConnectionsRequest editor;
    editor.globalPath = (*fields)[1].second;
    editor.userPath = (*fields)[2].second;
    editor.globalReadOnly = (*fields)[3].second;
    editor.notes = (*fields)[4].second;
    size_t first = 5;
    // Records start at index 6 when "selected" is present and at 5 otherwise; an absent field
    // leaves the selection empty.
    if (fields->size() > first && (*fields)[first].first == "selected") editor.selected = (*fields)[first++].second;
    if (!readRecords(*fields, first, editor.records)) return std::nullopt;
    request.connections = std::move(editor);
    return request;
  }
  return std::nullopt;
}

std::string encodeAnswer(const Answer& answer) {
  Fields fields;
  for (const auto& entry : kOutcomes)
    if (entry.outcome == answer.outcome) fields.emplace_back("result", entry.text);
  for (const RecordData& r : answer.records) appendRecord(fields, r);
  return encodeMessage(fields);
}

std::optional<Answer> decodeAnswer(const std::string& text) {
  std::optional<Fields> fields = decodeMessage(text);
  if (!fields || fields->empty() || (*fields)[0].first != "result") return std::nullopt;
  Answer answer;
  bool known = false;
  for (const auto& entry : kOutcomes)
    if ((*fields)[0].second == entry.text) {
      answer.outcome = entry.outcome;
      known = true;
    }
  // Records follow the result at index 1 and are checked whatever the outcome, so one bad record
  // voids the answer.
  if (!known || !readRecords(*fields, 1, answer.records)) return std::nullopt;
  return answer;
}

}  // namespace dialog
