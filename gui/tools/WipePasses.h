// The 35 overwrite passes of the wipe manager: pseudo-random bytes first and last, fixed
// 32-bit patterns between.
#pragma once

#include <cstddef>
#include <cstdint>

namespace PelkTools {

constexpr int WipePassCount = 35;
constexpr size_t WipeBlockBytes = 1024 * 1024;

bool isRandomPass(int pass);
// The word a pattern pass repeats, stored little-endian.
uint32_t passWord(int pass);

// Prepares the buffer for a pass: a pattern pass fills it with its word; a random pass with
// fresh values from the shared generator, each taken modulo 255 (so never 0xFF). Random
// passes call this again for every block.
void fillPass(int pass, uint8_t* buffer, size_t length);

} // namespace PelkTools
