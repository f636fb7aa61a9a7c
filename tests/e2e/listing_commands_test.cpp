// Which listing and passive commands each real server gets, and a name that
// only an exact listing keeps: " lead;x " (leading and trailing blanks, a
// ";") listed, fetched and deleted as itself, beside "lead;x".
#include <gtest/gtest.h>

#include "tests/e2e/plugin_with_server.h"

namespace kestrel::e2e {
namespace {

using test::FtpServerKind;

class ListingCommands : public PluginWithServer {};

bool sent(const std::string& command) {
  for (const LogLine& line : HostRecord::instance().lines())
    if (line.text == command) return true;
  return false;
}

TEST_P(ListingCommands, ListFetchAndDeleteANameWithBlanksAndASemicolonExactly) {
  const bool machineListing = GetParam().kind != FtpServerKind::Vsftpd;
  mServer->putFile(" lead;x ", "odd");
  mServer->putFile("lead;x", "plain name");

  LoadedPlugin::Listing listing = mPlugin->list(onA());
  ASSERT_TRUE(listing.ok) << record().dump();
  EXPECT_TRUE(sent("FEAT")) << record().dump();
  EXPECT_EQ(sent("MLSD"), machineListing) << record().dump();
  // LIST asks for hidden entries too.
  EXPECT_EQ(sent("LIST -a"), !machineListing) << record().dump();
  EXPECT_FALSE(sent("LIST")) << record().dump();
  // Every server offers EPSV in its FEAT answer.
  EXPECT_TRUE(sent("EPSV")) << record().dump();

  // MLSD names the file exactly; so does LIST, read from the single blank
  // after the date on.
  ASSERT_NE(listing.find(" lead;x "), nullptr) << ::testing::PrintToString(listing.names());
  // The record is packed: its fields are read by value, never bound to a reference.
  const uint32_t size = listing.find(" lead;x ")->nFileSizeLow;
  EXPECT_EQ(size, 3u);
  ASSERT_NE(listing.find("lead;x"), nullptr) << ::testing::PrintToString(listing.names());

  ASSERT_EQ(mPlugin->getFile(onA(" lead;x "), local("odd"), 0), host::kFileOk) << record().dump();
  EXPECT_EQ(readFile(local("odd")), "odd");
  EXPECT_EQ(mPlugin->deleteFile(onA(" lead;x ")), 1) << record().dump();
  EXPECT_FALSE(exists(served(" lead;x ")));
  EXPECT_EQ(readFile(served("lead;x")), "plain name");
}

INSTANTIATE_TEST_SUITE_P(EveryServer, ListingCommands,
                         ::testing::Values(ServerCase{FtpServerKind::Vsftpd, NONE},
                                           ServerCase{FtpServerKind::Proftpd, NONE},
                                           ServerCase{FtpServerKind::PureFtpd, NONE},
                                           ServerCase{FtpServerKind::Proftpd, AUTH_TLS_SECURE},
                                           ServerCase{FtpServerKind::PureFtpd, AUTH_TLS_SECURE}),
                         caseName);

}  // namespace
}  // namespace kestrel::e2e
