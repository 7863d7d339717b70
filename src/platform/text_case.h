// Unicode-aware case mapping of UTF-8 text by the system's tables (simple
// case mapping). Bytes that are not UTF-8 pass through as they are, so a name
// that is not valid UTF-8 keeps its bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace halvo {

// Unicode-aware lower case of UTF-8 text (simple case mapping).
std::string lowerText(std::string_view s);
// Unicode-aware upper case of UTF-8 text (simple case mapping).
std::string upperText(std::string_view s);

// One element of UTF-8 text at s[i], i moved past it: a code point, or a byte
// that is not UTF-8 as 0x110000 + the byte (kept, not replaced).
uint32_t nextTextElement(std::string_view s, size_t& i);
// Appends an element that nextTextElement returned, as it was read.
void appendTextElement(uint32_t element, std::string& out);

}  // namespace halvo
