// Whole files as strings, and test data that shows any reordering,
// truncation or line-end change.
#pragma once

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>

namespace kestrel::test {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// `size` bytes of every value, in an order that does not repeat within a
// block; `shift` moves the whole pattern, so that two files of one test
// differ.
inline std::string patterned(size_t size, unsigned shift = 0) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251 + shift) & 0xFF);
  return bytes;
}

}  // namespace kestrel::test
