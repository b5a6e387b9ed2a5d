// A second writer and reader of the encrypted file format for the tests: zlib's own
// compress/uncompress and Crypto++'s Blowfish and SHA-256, so a fault shared by the tool's
// cipher, key or record code cannot hide behind a round trip.
#pragma once

#include "ToolSettings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ToolsTest {

struct tWriterOptions {
    bool randomPadding = false; // the tool pads with zeros; readers must ignore the padding
    uint32_t seed = 1;
};

std::vector<uint8_t> independentEncrypt(const std::vector<uint8_t>& plain,
                                        const std::string& password,
                                        const PelkTools::tToolSettings& settings,
                                        const tWriterOptions& options = {});

// False when anything in the file is off.
bool independentDecrypt(const std::vector<uint8_t>& file, const std::string& password,
                        const PelkTools::tToolSettings& settings, std::vector<uint8_t>& plain);

} // namespace ToolsTest
