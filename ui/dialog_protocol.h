// The messages between the plugin and the kestrel-dialog helper.
//
// The plugin writes one request to the helper's standard input and closes it;
// the helper writes one answer to its standard output and exits. Data never
// travels on the command line or through a file, because both carry
// passwords.
//
// A message is a sequence of fields, each written as
//     <name> SP <decimal length> LF <value bytes> LF
// where name is a lower-case word (letters and '-') and the value may hold
// any bytes, line feeds and NULs included. The first field is
// "kestrel-dialog" with the protocol version, the last is "end" with an empty
// value; nothing may follow it. A reader that finds anything else rejects the
// whole message, so a helper that died half-way is never taken for an answer.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace dialog {

constexpr const char kProtocolVersion[] = "1";
// Largest value accepted by the reader; far above any real report or record.
constexpr size_t kMaxFieldValue = 1 << 20;

using Field = std::pair<std::string, std::string>;
using Fields = std::vector<Field>;

// Frames the fields between the version field and the end field.
std::string encodeMessage(const Fields& fields);
// The fields between the version field and the end field, or nothing when the
// text is not exactly one well-formed message of this version.
std::optional<Fields> decodeMessage(const std::string& text);

// One connection record as it crosses the pipe. id names the plugin's record
// (its position in the snapshot handed over, from 1); 0 in an answer marks a
// record the dialog created.
struct RecordData {
  unsigned id = 0;
  std::string session;
  std::string host;
  unsigned port = 21;
  std::string portText;  // a port read from a file that cannot be used, as read; "" for none
  std::string username;
  std::string password;
  std::string type = "NONE";  // a ConnectionType text, or an unknown one as read from a file
  bool global = false;
  // The options by attribute name, as the connections file writes them (""
  // for the default; an unusable text as read; the proxy password in clear).
  // None: not carried, and the record's options stay as they are.
  std::optional<std::map<std::string, std::string>> options;
};

struct CertificateRequest {
  std::vector<std::string> reportLines;  // one list line each
  // Shown above the report when not empty: the certificate is not the one
  // the user trusted for this server before.
  std::string warning;
};

struct ConnectionsRequest {
  std::string globalPath;  // empty: no global file
  std::string userPath;    // empty: no user file
  // Why the global file cannot be written ("" when it can): global records
  // are then shown read-only and nothing can be made global.
  std::string globalReadOnly;
  std::string notes;  // what the user must know about the files (one that did not read)
  std::vector<RecordData> records;
  std::string selected;  // the connection the editor opens on ("" the first)
};

// How the helper ended.
enum class Outcome {
  Accept,       // certificate accepted for this connection
  AlwaysTrust,  // certificate accepted, and to be trusted from now on
  Disconnect,   // certificate rejected (button, close box, Escape)
  Close,        // editor left with its Save button: apply the edits, write the files
  Cancel,       // editor left any other way: drop the edits, write nothing
  Unavailable,  // the toolkit could not start (no usable display)
};

struct Answer {
  Outcome outcome = Outcome::Unavailable;
  std::vector<RecordData> records;  // the edited list, in list order (editor only)
};

// A request names its dialog; the helper picks the dialog from it.
struct Request {
  std::optional<CertificateRequest> certificate;
  std::optional<ConnectionsRequest> connections;
};

std::string encodeRequest(const CertificateRequest& request);
std::string encodeRequest(const ConnectionsRequest& request);
// Nothing when the text is malformed or names no known dialog.
std::optional<Request> decodeRequest(const std::string& text);

std::string encodeAnswer(const Answer& answer);
std::optional<Answer> decodeAnswer(const std::string& text);

}  // namespace dialog
