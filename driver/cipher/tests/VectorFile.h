// Known-answer vectors as data: text files of "[Section]" headers and "Name = value" lines,
// one vector ending at a blank line or a new section. '#' starts a comment line.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace TestSupport {

struct Vector {
    std::string section;
    int line = 0; // first line of the vector, for messages
    std::map<std::string, std::string> fields;

    bool has(const std::string& name) const { return fields.count(name) != 0; }
    const std::string& text(const std::string& name) const;
    std::vector<uint8_t> bytes(const std::string& name) const; // hex field
    uint64_t number(const std::string& name) const;            // decimal or 0x-hex field
    std::string where() const;                                 // "file:line [section]"

    std::string file;
};

// Reads QUORLIN_TEST_DATA_DIR/vectors/<name>; fails the test (throws) if unreadable.
std::vector<Vector> loadVectors(const std::string& name);
// Only the vectors of one section.
std::vector<Vector> loadVectors(const std::string& name, const std::string& section);

std::vector<uint8_t> fromHex(const std::string& hex);
std::string toHex(const uint8_t* data, size_t length);
inline std::string toHex(const std::vector<uint8_t>& v) {
    return toHex(v.data(), v.size());
}

} // namespace TestSupport
