// Recycle Bin information files ("$I...") as Windows writes them, for tests.
#pragma once

#include <cstdint>
#include <string>

namespace halvo::testing_recycle {

inline void putLe(std::string& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

inline void putUnits(std::string& out, const std::u16string& units) {
  for (char16_t u : units) putLe(out, u, 2);
}

// Version 1 (Windows Vista to 8.1): the path in a fixed field of 260 units.
inline std::string recycleInfoV1(const std::u16string& path, int64_t deletedAt, int64_t size = 0) {
  std::string out;
  putLe(out, 1, 8);
  putLe(out, static_cast<uint64_t>(size), 8);
  putLe(out, static_cast<uint64_t>(deletedAt), 8);
  std::u16string field = path.substr(0, 260);
  field.resize(260, u'\0');
  putUnits(out, field);
  return out;
}

// Version 2 (Windows 10 on): the unit count, its NUL counted, then the path.
inline std::string recycleInfoV2(const std::u16string& path, int64_t deletedAt, int64_t size = 0) {
  std::string out;
  putLe(out, 2, 8);
  putLe(out, static_cast<uint64_t>(size), 8);
  putLe(out, static_cast<uint64_t>(deletedAt), 8);
  putLe(out, path.size() + 1, 4);
  putUnits(out, path);
  putLe(out, 0, 2);
  return out;
}

}  // namespace halvo::testing_recycle
