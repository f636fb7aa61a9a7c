// The trust file's guard on Windows: a file the plugin writes is the user's
// own, and one whose access list lets everybody write it is not trusted.
#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/private_file.h"
#include "platform/private_folder.h"

namespace {

// Adds an entry that lets every user write the file to its access list.
bool letEverybodyWrite(const std::string& path) {
  PACL current = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &current,
                            nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  BYTE everyone[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof everyone;
  CreateWellKnownSid(WinWorldSid, nullptr, everyone, &size);
  EXPLICIT_ACCESSA access{};
  access.grfAccessPermissions = FILE_GENERIC_WRITE;
  access.grfAccessMode = GRANT_ACCESS;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.ptstrName = reinterpret_cast<char*>(everyone);
  PACL widened = nullptr;
  bool ok = SetEntriesInAclA(1, &access, current, &widened) == ERROR_SUCCESS &&
            SetNamedSecurityInfoA(const_cast<char*>(path.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, widened, nullptr) == ERROR_SUCCESS;
  if (widened) LocalFree(widened);
  LocalFree(descriptor);
  return ok;
}

TEST(PrivateFile, AFileItWritesIsTrustedAndOneEverybodyMayWriteIsNot) {
  const std::string folder = private_folder::create("kestrel-trust-");
  ASSERT_FALSE(folder.empty());
  const std::string path = folder + "\\kestrel_trusted_certificates.txt";
  EXPECT_EQ(private_file::read(path).state, private_file::Contents::State::Absent);

  std::string error;
  ASSERT_TRUE(private_file::replace(path, "127.0.0.1 21 AA\n", &error)) << error;
  private_file::Contents written = private_file::read(path);
  EXPECT_EQ(written.state, private_file::Contents::State::Trusted) << written.why;
  // Written with Windows line ends, as the other files in the profile.
  EXPECT_EQ(written.content, "127.0.0.1 21 AA\r\n");

  ASSERT_TRUE(letEverybodyWrite(path));
  private_file::Contents widened = private_file::read(path);
  EXPECT_EQ(widened.state, private_file::Contents::State::Untrusted);
  EXPECT_NE(widened.why.find("can be changed by"), std::string::npos) << widened.why;

  // A rewrite puts a file of the user's own in its place.
  ASSERT_TRUE(private_file::replace(path, "127.0.0.1 21 BB\n", &error)) << error;
  EXPECT_EQ(private_file::read(path).state, private_file::Contents::State::Trusted);

  private_file::Lock lock(path);
  EXPECT_TRUE(lock.held()) << lock.error();
  private_folder::remove(folder);
}

}  // namespace
