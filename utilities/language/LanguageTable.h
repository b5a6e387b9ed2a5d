// The language table without any window: English text -> translation, read from "key=value"
// files. Shared by the language object and anything that only needs lookups.
#pragma once

#include <cstdio>
#include <map>
#include <string>

namespace PelkUtilities {

class LanguageTable final {
public:
    // A line of this many bytes or more is read in pieces of one byte less.
    static constexpr size_t kLineBuffer = 10000;

    // The largest language file read: far beyond any translation, far below what would stall
    // the start.
    static constexpr size_t kMaxFileBytes = 4u << 20;

    // Adds every entry of the file; false (table unchanged) when it cannot be opened, is not
    // a regular file (a named pipe would block the start) or is larger than kMaxFileBytes.
    bool load(const char* path);
    // Adds the entries of an open stream.
    void load(std::FILE* file);
    // One line as read, without its line end: adds its entry, if it has one.
    void addLine(std::string line);

    // Null for an empty text; the translation of a key; otherwise text itself.
    const char* lookup(const char* text) const;
    void clear() { m_entries.clear(); }
    size_t size() const { return m_entries.size(); }

private:
    std::map<std::string, std::string> m_entries;
};

} // namespace PelkUtilities
