#pragma once
// A whole file as bytes, for tests that check what a program wrote.

#include <fstream>
#include <sstream>
#include <string>

namespace testfile {

// Empty when the file cannot be read.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace testfile
