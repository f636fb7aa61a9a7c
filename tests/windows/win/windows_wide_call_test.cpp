// The plugin's text inside a wide call (UTF-8) and outside one (the ANSI
// code page), and the host's local paths in the form the system's wide
// calls take, with each form's limit.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/host_text.h"
#include "platform/name_encoding.h"
#include "platform/windows_path.h"

namespace {

std::string repeated(char c, size_t times) { return std::string(times, c); }

TEST(WideCall, TheTextIsUtf8InsideAndTheCodePageOutside) {
  const char16_t cyrillic[] = u"\u0416urnal";
  std::string text;
  EXPECT_FALSE(host_text::fromUtf16(cyrillic, text)) << "no code page of Wine's default holds it";
  {
    host_text::WideCall call;
    EXPECT_TRUE(host_text::isUtf8());
    ASSERT_TRUE(host_text::fromUtf16(cyrillic, text));
    EXPECT_EQ(text, "\xD0\x96urnal");
    EXPECT_EQ(host_text::toUtf16(text), cyrillic);
    // A server's UTF-8 name passes as it is, and goes back as it is.
    std::string host;
    EXPECT_TRUE(name_encoding::utf8ToHost(text, host));
    EXPECT_EQ(host, text);
    EXPECT_EQ(name_encoding::hostToUtf8(host), text);
    // Bytes that are not UTF-8 still show a "?" and are not exact.
    EXPECT_FALSE(name_encoding::utf8ToHost("caf\xE9", host));
    EXPECT_EQ(host, "caf?");
    // A lone surrogate is refused in either form.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_FALSE(host_text::fromUtf16(lone, text));
  }
  EXPECT_FALSE(host_text::isUtf8());
  if (GetACP() == 1252) {
    ASSERT_TRUE(host_text::fromUtf16(u"caf\u00E9", text));
    EXPECT_EQ(text, "caf\xE9");
  }
}

struct PathCase {
  const char* name;
  std::string host;
  bool wide;
  bool accepted;
  std::wstring system;  // empty: not compared
};

TEST(WindowsPath, LongPathsTakeTheLongFormWithinEachFormsLimit) {
  const std::string folder = "C:\\" + repeated('a', 200) + "\\";
  const std::wstring wideFolder = L"C:\\" + std::wstring(200, L'a') + L"\\";
  const PathCase cases[] = {
      {"short, as it is", "C:\\x\\..\\y.txt", false, true, L"C:\\x\\..\\y.txt"},
      {"long, made full", folder + "x\\..\\" + repeated('b', 100), true, true,
       L"\\\\?\\" + wideFolder + std::wstring(100, L'b')},
      {"long with slashes", "C:/" + repeated('a', 200) + "/" + repeated('b', 100), true, true,
       L"\\\\?\\" + wideFolder + std::wstring(100, L'b')},
      {"long share", "\\\\server\\share\\" + repeated('c', 300), true, true,
       L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'c')},
      {"8-bit beyond 259", folder + repeated('b', 100), false, false, L""},
      {"wide at 1023", folder + repeated('b', 1023 - 204), true, true, L""},
      {"wide beyond 1023", folder + repeated('b', 1024 - 204), true, false, L""},
  };
  for (const PathCase& c : cases) {
    std::wstring system;
    bool accepted = false;
    if (c.wide) {
      host_text::WideCall call;
      accepted = windows_path::toSystem(c.host, system);
    } else {
      accepted = windows_path::toSystem(c.host, system);
    }
    EXPECT_EQ(accepted, c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(errno, ENAMETOOLONG) << c.name;
    }
    if (!c.system.empty()) {
      EXPECT_TRUE(system == c.system) << c.name;
    }
  }
  // The new file beside a target may pass the host's limit: only the
  // system's holds it.
  std::wstring system;
  EXPECT_TRUE(windows_path::toSystem(folder + repeated('b', 100), system, true));
}

}  // namespace
