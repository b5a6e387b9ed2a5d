/*
 * Returns a file's whole contents, read in binary; an unopenable file gives an empty string.
 */
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace CliTests {

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace CliTests
