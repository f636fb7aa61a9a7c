// Text between a server's legacy code page (named as iconv names it:
// "CP1251", "ISO-8859-1", "CP932", ...) and UTF-8, the plugin's own text.
// On Windows the names map onto the system's code page numbers, for the
// common pages and for any "CPnnnn" the system has.
#pragma once

#include <memory>
#include <string>

class CodePage {
 public:
  // Null when this system cannot convert to and from `name`, or when the
  // page writes the command line's own characters (letters, digits, space,
  // "/", ".") in other bytes, as UTF-16 or EBCDIC do: FTP commands are ASCII.
  static std::unique_ptr<CodePage> open(const std::string& name);
  static bool isKnown(const std::string& name) { return open(name) != nullptr; }

  ~CodePage();
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

  const std::string& name() const { return mName; }

  // The server's bytes as UTF-8. False when some bytes are no character of
  // the page: each such byte is then "?" in `utf8`.
  bool toUtf8(const std::string& bytes, std::string& utf8) const;
  // UTF-8 as the server's bytes. False when the page cannot hold every
  // character (or `utf8` is not valid UTF-8); `bytes` is then unusable.
  bool fromUtf8(const std::string& utf8, std::string& bytes) const;

 private:
  struct Converters;
  CodePage(const std::string& name, std::unique_ptr<Converters> converters);
  static std::unique_ptr<CodePage> openOnSystem(const std::string& name);

  std::string mName;
  std::unique_ptr<Converters> mConverters;
};
