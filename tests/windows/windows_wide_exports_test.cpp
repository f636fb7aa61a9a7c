// The Windows plugin's exports under Wine as the Windows file manager calls
// them (tests/windows/win/windows_exports_driver.cpp), against vsftpd on
// 127.0.0.1 with UTF-8 names: the wide exports carry any name and paths
// beyond 259 characters, both ways; the 8-bit exports keep the code page
// (1252, Wine's default) and its limits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/plugin/temp_dir.h"
#include "tests/support/real_ftp_server.h"
#include "tests/windows/wine_host.h"

namespace kestrel::test {
namespace {

namespace fs = std::filesystem;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string repeated(const std::string& unit, size_t times) {
  std::string text;
  for (size_t i = 0; i < times; ++i) text += unit;
  return text;
}

// UTF-16 units of a UTF-8 text of the Basic Multilingual Plane.
size_t characters(const std::string& utf8) {
  size_t count = 0;
  for (char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// Distinct bytes per file, CR LF and every byte value among them.
std::string contentOf(const std::string& name) {
  std::string bytes = name + "\r\n\n";
  for (int i = 0; i < 256 * 40; ++i) bytes += static_cast<char>((i * 7 + static_cast<int>(name.size())) % 256);
  return bytes;
}

// What the driver answered to one line: the listed names and the result.
struct Reply {
  std::vector<std::string> entries;
  int result = -1000;
};

std::vector<Reply> replies(const std::string& out) {
  std::vector<Reply> all(1);
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("entry ", 0) == 0) all.back().entries.push_back(line.substr(6));
    if (line.rfind("result ", 0) == 0) {
      all.back().result = std::stoi(line.substr(7));
      all.emplace_back();
    }
  }
  all.pop_back();
  return all;
}

bool lists(const Reply& reply, const std::string& name) {
  for (const std::string& entry : reply.entries)
    if (entry == name) return true;
  return false;
}

// Nothing of an unfinished download is left in the folder.
std::vector<std::string> partFiles(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().extension() == ".part") found.push_back(entry.path().string());
  return found;
}

class WindowsExports : public ::testing::Test {
 protected:
  void SetUp() override {
    requireWindowsFile("windows_exports_driver.exe");
    requireWindowsFile("kestrel.wfx64");
    RealFtpServerOptions options;
    options.utf8Names = true;
    server = std::make_unique<RealFtpServer>(options);
    dir.write("profile/kestrel_connections.xml",
              std::string("<?xml version=\"1.0\" ?>\n<connections>\n    <connection session=\"S\" host=\"127.0.0.1\" "
                          "port=\"") +
                  std::to_string(server->port()) + "\" username=\"" + server->user() + "\" password=\"" +
                  server->password() + "\" type=\"NONE\" global=\"false\" />\n</connections>\n");
    fs::create_directories(dir.file("local"));
  }

  // One driver process runs every line: the session is reused.
  std::vector<Reply> run(const std::vector<std::vector<std::string>>& calls) {
    std::string input;
    for (const auto& words : calls) {
      for (size_t i = 0; i < words.size(); ++i) input += (i ? "\t" : "") + words[i];
      input += "\n";
    }
    WineOptions options;
    options.workDir = dir.path();
    options.environment = {"USERPROFILE=" + windowsPath(dir.file("profile"))};
    options.input = input;
    options.timeoutSeconds = 240;
    WineRun r = runUnderWine("windows_exports_driver.exe", {}, options);
    log = r.err;
    EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
    std::vector<Reply> all = replies(r.out);
    EXPECT_EQ(all.size(), calls.size()) << r.out << r.err;
    all.resize(calls.size());
    return all;
  }

  std::string local(const std::string& name) const { return windowsPath(dir.file("local/" + name)); }

  TempDir dir;
  std::unique_ptr<RealFtpServer> server;
  std::string log;
};

// Any name, both ways, and the changes on the server, through the wide
// exports; the long path's folders are 100 characters each and the host
// path of its file 300.
TEST_F(WindowsExports, WideExportsListCopyRenameAndDeleteAnyName) {
  const std::string longFolder = "pub/" + repeated("a", 100) + "/" + repeated("\xD0\xB1", 100);
  const std::string longLeaf = repeated("c", 87) + ".txt";
  const std::vector<std::string> names = {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xBC\xD0\xB8\xD1\x80.txt",
                                          "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", "\xF0\x9F\x98\x80.txt"};
  std::vector<std::string> remote;  // relative to pub, in the server's form
  for (const std::string& name : names) remote.push_back(name);
  remote.push_back(longFolder.substr(4) + "/" + longLeaf);
  for (const std::string& path : remote) server->putFile("pub/" + path, contentOf(path));
  server->makeDir("up");
  fs::create_directories(dir.file("local/" + longFolder.substr(4)));

  const auto hostPath = [](std::string path) {
    for (char& c : path)
      if (c == '/') c = '\\';
    return "\\S\\pub\\" + path;
  };
  ASSERT_EQ(characters(hostPath(remote[3])), 300u);
  std::vector<std::vector<std::string>> calls = {{"ls", "\\S\\pub"}};
  for (const std::string& path : remote) calls.push_back({"get", hostPath(path), local(path)});
  for (size_t i = 0; i < 3; ++i) calls.push_back({"put", local(remote[i]), "\\S\\up\\" + names[i]});
  calls.push_back({"put", local(remote[3]), hostPath(longFolder.substr(4) + "/up-" + longLeaf)});
  for (size_t i = 0; i < 3; ++i) calls.push_back({"mv", hostPath(remote[i]), "\\S\\pub\\renamed " + names[i]});
  for (size_t i = 0; i < 3; ++i) calls.push_back({"rm", "\\S\\pub\\renamed " + names[i]});
  calls.push_back({"rm", hostPath(remote[3])});
  calls.push_back({"ls", "\\S\\pub"});
  const std::vector<Reply> r = run(calls);

  EXPECT_EQ(r[0].result, 0) << log;
  for (const std::string& name : names) EXPECT_TRUE(lists(r[0], name)) << name << "\n" << log;
  for (size_t i = 0; i < remote.size(); ++i) {
    EXPECT_EQ(r[1 + i].result, 0) << "get " << remote[i] << "\n" << log;
    EXPECT_TRUE(slurp(dir.file("local/" + remote[i])) == contentOf(remote[i])) << "download of " << remote[i] << " differs";
  }
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(r[5 + i].result, 0) << "put " << i << "\n" << log;
  for (size_t i = 0; i < 3; ++i)
    EXPECT_TRUE(slurp(server->rootDir() + "/up/" + names[i]) == contentOf(names[i])) << "upload of " << names[i];
  EXPECT_TRUE(slurp(server->rootDir() + "/" + longFolder + "/up-" + longLeaf) == contentOf(remote[3]));
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(r[9 + i].result, 0) << "mv " << names[i] << "\n" << log;
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(r[12 + i].result, 1) << "rm " << i << "\n" << log;
  for (const std::string& path : remote) EXPECT_FALSE(fs::exists(server->rootDir() + "/pub/" + path)) << path;
  for (const std::string& name : names) EXPECT_FALSE(fs::exists(server->rootDir() + "/pub/renamed " + name)) << name;
  EXPECT_EQ(r[16].result, 0) << log;
  for (const std::string& name : names) EXPECT_FALSE(lists(r[16], "renamed " + name)) << name;
  EXPECT_TRUE(partFiles(dir.file("local")).empty());
}

// The limits of each form: a wide path of up to 1023 characters works
// locally (here a target of 325), a longer one is refused with a line; an
// 8-bit target of 325 characters (beyond its 259) is refused as well, and
// neither refusal reports "exists" or leaves a new file behind.
TEST_F(WindowsExports, PathsBeyondEachFormsLimitAreRefusedWithoutAFile) {
  server->putFile("pub/file.txt", contentOf("file.txt"));
  const std::string deepFolder = repeated("d", 120) + "/" + repeated("e", 120);
  fs::create_directories(dir.file("local/" + deepFolder));
  const auto target = [&](size_t length) {
    std::string path = local(deepFolder) + "\\";
    for (char& c : path)
      if (c == '/') c = '\\';
    if (path.size() + 5 > length) throw std::logic_error("the temporary folder is too deep for this test");
    return path + repeated("f", length - path.size() - 4) + ".txt";
  };
  const std::string wideTarget = target(325), narrowTarget = target(326), tooLong = target(1024);
  ASSERT_EQ(wideTarget.size(), 325u);
  ASSERT_GT(local(deepFolder).size(), 259u) << "the folder alone is beyond the classic limit";
  const std::vector<Reply> r = run({{"get", "\\S\\pub\\file.txt", wideTarget},
                                    {"get", "\\S\\pub\\file.txt", tooLong},
                                    {"get8", "\\S\\pub\\file.txt", narrowTarget}});
  EXPECT_EQ(r[0].result, 0) << log;
  const std::string deep = dir.file("local/" + deepFolder + "/");
  EXPECT_TRUE(slurp(deep + wideTarget.substr(wideTarget.rfind('\\') + 1)) == contentOf("file.txt"));
  EXPECT_NE(r[1].result, 0) << log;
  EXPECT_NE(log.find("a path of more than 1023 characters"), std::string::npos) << log;
  EXPECT_NE(r[2].result, 0) << log;
  EXPECT_NE(r[2].result, 1) << "a target that does not exist reported as existing\n" << log;
  EXPECT_NE(log.find("File name too long"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(deep + narrowTarget.substr(narrowTarget.rfind('\\') + 1)));
  EXPECT_TRUE(partFiles(dir.file("local")).empty());
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(deep)) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u) << "only the wide download is there";
}

// The 8-bit exports on a Western code page, beside the wide ones: "café"
// arrives and goes back in code page 1252, a Cyrillic name is shown with
// "?" and refused; the same name through the wide exports works.
TEST_F(WindowsExports, EightBitExportsKeepTheCodePage) {
  const std::string cafe = "caf\xC3\xA9.txt", cyrillic = "\xD0\x96urnal.txt";
  server->putFile("pub/" + cafe, "coffee");
  server->putFile("pub/" + cyrillic, "journal");
  const std::vector<Reply> r = run({{"ls8", "\\S\\pub"},
                                    {"get8", "\\S\\pub\\" + cafe, local(cafe)},
                                    {"get8", "\\S\\pub\\?urnal.txt", local("journal.txt")},
                                    {"put8", local(cafe), "\\S\\pub\\copy " + cafe},
                                    {"get", "\\S\\pub\\" + cyrillic, local(cyrillic)}});
  EXPECT_TRUE(lists(r[0], cafe)) << log;
  EXPECT_TRUE(lists(r[0], "?urnal.txt")) << log;
  EXPECT_EQ(r[1].result, 0) << log;
  EXPECT_EQ(slurp(dir.file("local/" + cafe)), "coffee");
  EXPECT_NE(r[2].result, 0) << log;
  EXPECT_FALSE(fs::exists(dir.file("local/journal.txt")));
  EXPECT_NE(log.find("RETR not sent"), std::string::npos) << log;
  EXPECT_EQ(r[3].result, 0) << log;
  EXPECT_EQ(slurp(server->rootDir() + "/pub/copy " + cafe), "coffee");
  EXPECT_EQ(r[4].result, 0) << log;
  EXPECT_EQ(slurp(dir.file("local/" + cyrillic)), "journal");
}

}  // namespace
}  // namespace kestrel::test
