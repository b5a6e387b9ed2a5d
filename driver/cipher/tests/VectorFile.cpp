/*
 * Reads known-answer vector files into Vector records and converts between hex text and bytes.
 * Each line is trimmed, and "Name = value" lines add fields to the current Vector. A blank line or
 * a "[Section]" header closes it, and it is kept only if it has fields. The section overload
 * parses the whole file and then filters. Missing fields, bad hex, bad numbers and malformed lines
 * all throw std::runtime_error.
 */
#include "VectorFile.h"

#include <fstream>
#include <stdexcept>

#ifndef QUORLIN_TEST_DATA_DIR
// Without a build-time setting, files are looked up relative to the working directory.
#define QUORLIN_TEST_DATA_DIR "."
#endif

namespace TestSupport {
namespace {

std::string trim(const std::string& s) {
    // Stripping '\r' lets files with CRLF line ends parse the same as LF files; an all-blank line
    // comes back empty.
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

} // namespace

const std::string& Vector::text(const std::string& name) const {
    auto it = fields.find(name);
    if (it == fields.end())
        throw std::runtime_error(where() + ": no field " + name);
    return it->second;
}

std::vector<uint8_t> Vector::bytes(const std::string& name) const {
    return fromHex(text(name));
}

uint64_t Vector::number(const std::string& name) const {
    // Base 0 accepts decimal, 0x-prefixed hex and leading-zero octal; std::stoull throws on text
    // that is not a number.
    return std::stoull(text(name), nullptr, 0);
}

std::string Vector::where() const {
    return file + ":" + std::to_string(line) + " [" + section + "]";
}

// Spaces and colons are skipped, so "ab cd" and "AB:CD" both give two bytes. high is -1 while no
// nibble is pending.
std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    int high = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else if (c == ' ' || c == ':')
            continue;
        else
            throw std::runtime_error("bad hex digit in: " + hex);
        if (high < 0) {
            high = v;
        } else {
            // For "4F", high holds 4 and v is 15, giving 0x4F.
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0)
        throw std::runtime_error("odd number of hex digits in: " + hex);
    return out;
}

std::string toHex(const uint8_t* data, size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        // The output is always lowercase, so comparisons against it should not use uppercase hex.
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

std::vector<Vector> loadVectors(const std::string& name) {
    std::string path = std::string(QUORLIN_TEST_DATA_DIR) + "/vectors/" + name;
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::vector<Vector> out;
    std::string section;
    Vector current;
    auto flush = [&] {
        // Consecutive blank lines produce no empty vectors.
        if (!current.fields.empty())
            out.push_back(current);
        current = Vector{};
    };
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        std::string t = trim(line);
        if (t.empty()) {
            flush();
            continue;
        }
        // Only a '#' at the start of a trimmed line makes a comment; a '#' after '=' stays part of
        // the value.
        if (t[0] == '#')
            continue;
        if (t.front() == '[' && t.back() == ']') {
            flush();
            section = t.substr(1, t.size() - 2);
            continue;
        }
        size_t eq = t.find('=');
        if (eq == std::string::npos)
            throw std::runtime_error(path + ":" + std::to_string(n) + ": expected Name = value");
        // The first field of a vector records where it starts, for where() in failure messages.
        if (current.fields.empty()) {
            current.line = n;
            current.section = section;
            current.file = name;
        }
        // A repeated name within one vector overwrites the earlier value.
        current.fields[trim(t.substr(0, eq))] = trim(t.substr(eq + 1));
    }
    // This keeps the last vector of a file that has no trailing blank line.
    flush();
    return out;
}

std::vector<Vector> loadVectors(const std::string& name, const std::string& section) {
    std::vector<Vector> out;
    for (auto& v : loadVectors(name))
        if (v.section == section)
            out.push_back(v);
    return out;
}

} // namespace TestSupport
