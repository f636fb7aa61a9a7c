// kestrel_connections_load_bench: reading a connections file of N records.
//
//   kestrel_connections_load_bench N [FILE]
//
// Writes a file of N connections (to FILE, default a temporary path), reads
// it into a fresh list and prints "<records> records <seconds> s
// <records/s> records/s". A time per record that stays flat as N grows shows
// that loading is linear.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "connections/CConnectionMetadataList.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kestrel_connections_load_bench N [FILE]\n");
    return 2;
  }
  const long count = std::atol(argv[1]);
  const std::string path = argc > 2 ? argv[2] : "/tmp/kestrel_connections_load_bench.xml";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "<?xml version=\"1.0\" ?>\n<connections>\n";
    for (long i = 0; i < count; ++i)
      out << "    <connection session=\"s" << i << "\" host=\"h" << i
          << "\" port=\"21\" username=\"u\" password=\"\" type=\"NONE\" global=\"false\" />\n";
    out << "</connections>\n";
  }
  CConnectionMetadataList list;
  list.setXMLFilename(path);
  const auto start = std::chrono::steady_clock::now();
  const int loaded = list.loadConnections();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d records %.3f s %.0f records/s\n", loaded, seconds, loaded / seconds);
  if (argc <= 2) std::remove(path.c_str());
  return loaded == count ? 0 : 1;
}
