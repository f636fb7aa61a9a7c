// Stands in for the host: records what the plugin writes to the host log and
// the requests it puts to the user, and answers them as told.
#pragma once

#include <string>
#include <vector>

namespace kestrel::test {

struct HostRequest {
  int type;
  std::string title;
  std::string text;
};

struct HostCapture {
  // Installs the capture as the host's log and request callbacks and clears it.
  static void install();
  static std::vector<std::pair<int, std::string>>& messages();  // (type, text)
  static std::vector<HostRequest>& requests();
  static bool& answerYes();  // what the next requests answer

  // The texts of one message type, in order.
  static std::vector<std::string> texts(int type);
};

}  // namespace kestrel::test
