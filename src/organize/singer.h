// The singer folder of a song: the artist of its ID3 tag, else the singer
// part of a "Singer - Title" file name, else "Unknown Singer". Always a safe
// folder name, never empty. Safe on any thread.
#pragma once

#include <string>

namespace halvo {

inline constexpr const char* kUnknownSinger = "Unknown Singer";

// The singer folder name for the music file at the path.
std::string singerOf(const std::string& path);
// The singer a file name (without its extension) gives, made a safe folder
// name; "" when the name does not read as singer, dash, title, or the singer
// part is only digits (a year, a track number).
std::string singerFromName(const std::string& stem);

}  // namespace halvo
