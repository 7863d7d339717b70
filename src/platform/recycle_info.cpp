#include "platform/recycle_info.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "util/codec.h"

namespace halvo::platform {

namespace {

constexpr size_t kHeaderBytes = 24;
constexpr size_t kCountedPathAt = 28;
// The version-1 path field: 260 units from offset 24.
constexpr size_t kFixedPathEnd = kHeaderBytes + 520;

uint64_t readLe(std::string_view b, size_t at, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t{static_cast<unsigned char>(b[at + i])} << (8 * i);
  return v;
}

// Where simple case folding differs from the lower-case mapping (Unicode's
// CaseFolding.txt, status C and S, against UnicodeData's lower case).
char32_t foldSpecial(char32_t c) {
  switch (c) {
    case 0x00B5: return 0x03BC;  // micro sign -> mu
    case 0x017F: return 0x0073;  // long s -> s
    case 0x0345: return 0x03B9;  // combining iota -> iota
    case 0x03C2: return 0x03C3;  // final sigma -> sigma
    case 0x03D0: return 0x03B2;
    case 0x03D1: return 0x03B8;
    case 0x03D5: return 0x03C6;
    case 0x03D6: return 0x03C0;
    case 0x03F0: return 0x03BA;
    case 0x03F1: return 0x03C1;
    case 0x03F5: return 0x03B5;
    case 0x1C80: return 0x0432;
    case 0x1C81: return 0x0434;
    case 0x1C82: return 0x043E;
    case 0x1C83: return 0x0441;
    case 0x1C84:
    case 0x1C85: return 0x0442;
    case 0x1C86: return 0x044A;
    case 0x1C87: return 0x0463;
    case 0x1C88: return 0xA64B;
    case 0x1E9B: return 0x1E61;
    case 0x1FBE: return 0x03B9;
    // Letter-like symbols that fold to letters; not every system's lower case has them.
    case 0x2126: return 0x03C9;  // ohm sign -> omega
    case 0x212A: return 0x006B;  // Kelvin sign -> k
    case 0x212B: return 0x00E5;  // angstrom sign -> a with ring
    default: return c;
  }
}

char32_t fold(char32_t c) {
  // Capital I with dot lower-cases to i, but only the Turkic folding says so.
  if (c == 0x0130) return c;
  return lowerChar(foldSpecial(c));
}

}  // namespace

RecycleInfo parseRecycleInfo(std::string_view b) {
  RecycleInfo r;
  if (b.size() < kHeaderBytes) return r;
  r.ok = true;
  r.version = readLe(b, 0, 8);
  r.deletedAt = static_cast<int64_t>(readLe(b, 16, 8));
  std::string_view field;
  if (r.version < 2 || b.size() < kCountedPathAt) {
    field = b.substr(kHeaderBytes, kFixedPathEnd - kHeaderBytes);
  } else {
    const uint64_t count = readLe(b, kHeaderBytes, 4);
    field = b.substr(kCountedPathAt, static_cast<size_t>(std::min<uint64_t>(count * 2, b.size())));
  }
  r.path = utf16ToUtf8(utf16Units(field, ByteOrder::little));
  while (!r.path.empty() && r.path.back() == '\0') r.path.pop_back();
  return r;
}

bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t ca = nextUtf8(a, i), cb = nextUtf8(b, j);
    if (ca != cb && fold(ca) != fold(cb)) return false;
  }
  return i == a.size() && j == b.size();
}

bool recyclePathUnits(std::string_view path, std::u16string& out) {
  if (path.find('\0') != std::string_view::npos) return false;
  out = utf8ToUtf16(path);
  return true;
}

bool isRecycleInfoName(std::string_view name) { return name.size() >= 2 && name[0] == '$' && name[1] == 'I'; }

std::string recycledItemName(std::string_view infoName) {
  std::string out = "$R";
  out += infoName.substr(2);
  return out;
}

bool RestorePick::offer(std::string_view infoBytes) {
  const RecycleInfo r = parseRecycleInfo(infoBytes);
  if (!r.ok || r.deletedAt <= best_ || !equalFold(r.path, path_)) return false;
  best_ = r.deletedAt;
  return true;
}

}  // namespace halvo::platform
