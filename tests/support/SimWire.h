#pragma once
// The messages between a cross-built test under wine and the host side that runs
// vorlink-sim for it (tests/windows/host/SimHost.cpp): each is its length in decimal, a line
// end, then its fields separated by NUL bytes. The first field of a request names it, the
// first of an answer is "ok", "no" or "error".

#include <cstddef>
#include <string>
#include <vector>

namespace simwire {

inline std::string Encode(const std::vector<std::string>& fields) {
  std::string body;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) body += '\0';
    body += fields[i];
  }
  return std::to_string(body.size()) + "\n" + body;
}

// Takes one whole message off the front of buffer into fields; false while it is incomplete.
inline bool Decode(std::string& buffer, std::vector<std::string>& fields) {
  const size_t end = buffer.find('\n');
  if (end == std::string::npos) return false;
  const size_t length = std::stoul(buffer.substr(0, end));
  if (buffer.size() < end + 1 + length) return false;
  const std::string body = buffer.substr(end + 1, length);
  buffer.erase(0, end + 1 + length);
  fields.clear();
  size_t start = 0;
  for (size_t nul; (nul = body.find('\0', start)) != std::string::npos; start = nul + 1)
    fields.push_back(body.substr(start, nul - start));
  fields.push_back(body.substr(start));
  return true;
}

}  // namespace simwire
