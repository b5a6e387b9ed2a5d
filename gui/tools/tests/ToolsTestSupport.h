// Shared pieces of the tools' tests: a temporary folder, whole-file reads and writes, and
// data that compresses like real files do (text, repeats, noise).
#pragma once

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace ToolsTest {

// The shared temporary folder, and what is in it.
class TempDir final {
public:
    std::string file(const std::string& name) const { return m_dir.file(name); }
    const std::filesystem::path& path() const { return m_dir.path(); }
    // Names in the folder, hidden ones included: shows left-over temporary files.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
            found.push_back(entry.path().filename().string());
        return found;
    }

private:
    TestSupport::TempDir m_dir{"tools"};
};

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Words, runs of one byte and random stretches, so chunks compress by different amounts.
inline std::vector<uint8_t> mixedData(size_t length, uint32_t seed = 7) {
    std::mt19937 random(seed);
    static const char* words[] = {"container ", "volume ", "sector ", "key ", "slot ", "\n"};
    std::vector<uint8_t> data;
    data.reserve(length);
    while (data.size() < length) {
        const size_t run = 1 + random() % 4096;
        switch (random() % 3) {
        case 0:
            for (size_t i = 0; i < run; ++i)
                for (const char* c = words[random() % 6]; *c; ++c)
                    data.push_back(static_cast<uint8_t>(*c));
            break;
        case 1:
            data.insert(data.end(), run, static_cast<uint8_t>(random()));
            break;
        default:
            for (size_t i = 0; i < run; ++i)
                data.push_back(static_cast<uint8_t>(random()));
        }
    }
    data.resize(length);
    return data;
}

} // namespace ToolsTest
