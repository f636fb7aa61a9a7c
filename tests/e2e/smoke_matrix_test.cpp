// Every server in every security type it supports, through the exports:
// the root, a listing, a download and an upload compared byte for byte.
// The full set of operations runs on one server per type elsewhere.
#include <gtest/gtest.h>

#include "tests/e2e/plugin_with_server.h"

namespace kestrel::e2e {
namespace {

using SmokeMatrix = PluginWithServer;

TEST_P(SmokeMatrix, ListGetAndPut) {
  const std::string content = patterned(200000);
  mServer->putFile("dir/data.bin", content);

  LoadedPlugin::Listing root = mPlugin->list(hostPath({}));
  ASSERT_TRUE(root.ok);
  EXPECT_EQ(root.names(), (std::vector<std::string>{"A", "B", "Down", "Ask", "Connections", "Quick connect"}));

  LoadedPlugin::Listing top = mPlugin->list(onA());
  ASSERT_TRUE(top.ok) << "last error " << top.lastError;
  EXPECT_EQ(top.names(), (std::vector<std::string>{"<change Root>", "dir"}));
  LoadedPlugin::Listing dir = mPlugin->list(onA("dir"));
  ASSERT_TRUE(dir.ok) << "last error " << dir.lastError;
  ASSERT_EQ(dir.names(), std::vector<std::string>{"data.bin"});
  EXPECT_EQ(dir.records[0].nFileSizeLow, content.size());

  ASSERT_EQ(mPlugin->getFile(onA("dir/data.bin"), local("down.bin"), 0), host::kFileOk);
  EXPECT_EQ(readFile(local("down.bin")), content);

  const std::string upload = patterned(123457).substr(3);
  writeFile(local("up.bin"), upload);
  ASSERT_EQ(mPlugin->putFile(local("up.bin"), onA("dir/up.bin"), 0), host::kFileOk);
  EXPECT_EQ(readFile(served("dir/up.bin")), upload);

  if (usesTls(GetParam().type)) {
    // One session served all of it: the certificate was asked about once.
    int questions = 0;
    for (const Request& request : record().requests()) questions += request.type == host::kRequestMsgYesNo;
    EXPECT_EQ(questions, 1);
  } else {
    EXPECT_TRUE(record().requests().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(EveryServerAndType, SmokeMatrix, ::testing::ValuesIn(everySupportedCase()), caseName);

}  // namespace
}  // namespace kestrel::e2e
