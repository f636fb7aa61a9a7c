// A connections file as anyone with write access to the folder could leave
// it. The key files sit in the same scratch folder, so protected passwords of
// the seeds decrypt.
#include <cstdint>
#include <string>
#include <vector>

#include "connections/CConnectionMetadataList.h"
#include "fuzz/fuzz_support.h"

namespace {

struct Fields {
  std::string session, host, username, password, undecodable;
  uint16_t port;
  ConnectionType type;
  bool global;
  bool operator==(const Fields& o) const {
    return session == o.session && host == o.host && username == o.username && password == o.password &&
           undecodable == o.undecodable && port == o.port && type == o.type && global == o.global;
  }
};

std::vector<Fields> fieldsOf(const CConnectionMetadataList& list) {
  std::vector<Fields> out;
  for (const CConnectionMetadata* r : list.getConnections()) {
    out.push_back({r->getSession(), r->getHost(), r->getUsername(), r->getPassword(), r->getUndecodablePassword(),
                   r->getPort(), r->getType(), r->isGlobal()});
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string dir = fuzz::scratchDir();
  const std::string input = dir + "/kestrel_connections.xml";
  fuzz::writeFile(input, data, size);

  CConnectionMetadataList list;
  list.setXMLFilename(input);
  const int count = list.loadConnections();
  FUZZ_CHECK(count >= 0 && static_cast<size_t>(count) == list.getConnections().size());
  for (const CConnectionMetadata* record : list.getConnections()) FUZZ_CHECK(record->isValid());
  if (count == 0) return 0;

  // What was read must survive the editor's Close and the next start.
  static const std::string savedDir = [&] {
    fuzz::makeKeyedDir(dir + "/saved");
    return dir + "/saved";
  }();
  const std::string saved = savedDir + "/kestrel_connections.xml";
  FUZZ_CHECK(saveConnections(list.getConnections(), "", saved));
  CConnectionMetadataList reread;
  reread.setXMLFilename(saved);
  FUZZ_CHECK(reread.loadConnections() == count);
  FUZZ_CHECK(fieldsOf(reread) == fieldsOf(list));
  return 0;
}
