// The stored form of the favourites and start-up lists: the paths joined with the byte 0x01,
// then one zero byte. An empty list is the zero byte alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QuorlinCore {

constexpr char PathSeparator = '\x01';

std::vector<uint8_t> encodePathList(const std::vector<std::string>& paths);
// Splits at 0x01 (a run counts as one) up to the first zero byte; empty for a value whose first
// byte is zero, or no value at all.
std::vector<std::string> decodePathList(const std::vector<uint8_t>& value);

} // namespace QuorlinCore
