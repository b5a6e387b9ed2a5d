// The registry's text format: the one place that reads and writes it.
#include "kernel/Registry.h"

#include <cstdio>

namespace Kernel {
namespace {

// Case folding for key and value lookups touches ASCII letters only. Other bytes, including UTF-8
// sequences, pass unchanged, so "Key" and "KEY" match but accented letters of different case do
// not.
std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - ('a' - 'A'));
    }
    return out;
}

// Inverse of readQuoted: backslash, double quote, CR and LF become two-character escapes and every
// other byte is copied as is, so escape followed by readQuoted gives back the original text.
std::string escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// Reads a quoted string starting at text[pos] (the opening quote); pos ends after the closing
// quote. False when malformed.
bool readQuoted(std::string_view text, size_t& pos, std::string& out) {
    if (pos >= text.size() || text[pos] != '"')
        return false;
    ++pos;
    out.clear();
    while (pos < text.size()) {
        const char c = text[pos++];
        if (c == '"')
            return true;
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        // A backslash as the last character leaves the escape incomplete, which counts as
        // malformed.
        if (pos >= text.size())
            return false;
        const char e = text[pos++];
        switch (e) {
        case '\\':
        case '"':
            out.push_back(e);
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        // Only the four escapes that escape produces are accepted; any other, such as \t, makes
        // the string malformed.
        default:
            return false;
        }
    }
    // Running out of text before a closing quote means the string was never terminated.
    return false;
}

// Value of one hexadecimal digit in either case, or -1 for any other character.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Parses comma-separated two-digit hex bytes with optional spaces or tabs around each, e.g. "0a,
// FF,01" gives {10, 255, 1}; blank text gives an empty list. A trailing comma, a one-digit byte or
// any other character fails, and out may then hold the bytes read so far.
bool parseHexBytes(std::string_view text, std::vector<uint8_t>& out) {
    out.clear();
    size_t pos = 0;
    const auto skipSpace = [&] {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
    };
    skipSpace();
    if (pos == text.size())
        return true;
    for (;;) {
        skipSpace();
        // Fewer than two characters left where a byte must start, as after a trailing comma, fails
        // here.
        if (pos + 2 > text.size())
            return false;
        const int high = hexDigit(text[pos]);
        const int low = hexDigit(text[pos + 1]);
        if (high < 0 || low < 0)
            return false;
        out.push_back(static_cast<uint8_t>(high * 16 + low));
        pos += 2;
        skipSpace();
        if (pos == text.size())
            return true;
        if (text[pos] != ',')
            return false;
        ++pos;
    }
}

// REG_SZ data that can be written as a quoted string: UTF-16LE, one terminating zero, no other
// zero, no text that would not survive the round trip.
std::optional<std::string> printableString(const std::vector<uint8_t>& data) {
    // The data must be an even number of bytes, at least two, ending in a zero UTF-16 unit;
    // anything else is written as hex instead.
    if (data.size() < 2 || data.size() % 2 != 0 || data[data.size() - 1] != 0 ||
        data[data.size() - 2] != 0)
        return std::nullopt;
    std::u16string wide;
    // Stopping two bytes short leaves the terminator out, e.g. 48 00 69 00 00 00 yields the units
    // 'H' and 'i'.
    for (size_t i = 0; i + 2 < data.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        // An embedded zero would be cut off by asString and by the quoted form, so such data stays
        // in hex.
        if (unit == 0)
            return std::nullopt;
        wide.push_back(unit);
    }
    std::string text = toUtf8(wide);
    // Units that do not survive conversion to UTF-8 and back, such as an unpaired surrogate, would
    // change when read back.
    if (toUtf16(text) != wide)
        return std::nullopt;
    // Control characters other than CR and LF have no escape and would be written raw, so such
    // strings stay in hex.
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r')
            return std::nullopt;
    }
    return text;
}

// Lowercase two-digit bytes joined by commas without spaces, e.g. {1, 255} gives "01,ff", which
// parseHexBytes reads back; an empty list gives an empty string.
std::string hexList(const std::vector<uint8_t>& data) {
    std::string out;
    // Room for a comma, two digits and the terminating zero.
    char byte[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : ",%02x", data[i]);
        out += byte;
    }
    return out;
}

} // namespace

// Stores the text as UTF-16LE with a zero terminator, e.g. "A" becomes 41 00 00 00.
RegistryValue RegistryValue::string(std::string_view utf8) {
    RegistryValue value;
    value.type = REG_SZ;
    for (char16_t unit : toUtf16(utf8)) {
        value.data.push_back(static_cast<uint8_t>(unit & 0xFF));
        value.data.push_back(static_cast<uint8_t>(unit >> 8));
    }
    value.data.push_back(0);
    value.data.push_back(0);
    return value;
}

// Four bytes, least significant first: 0x12345678 is stored as 78 56 34 12.
RegistryValue RegistryValue::dword(uint32_t number) {
    RegistryValue value;
    value.type = REG_DWORD;
    for (int i = 0; i < 4; ++i)
        value.data.push_back(static_cast<uint8_t>(number >> (8 * i)));
    return value;
}

RegistryValue RegistryValue::binary(std::vector<uint8_t> bytes) {
    RegistryValue value;
    value.type = REG_BINARY;
    value.data = std::move(bytes);
    return value;
}

// Accepts both string types and decodes UTF-16LE up to the first zero unit or the end of the data.
// A trailing odd byte is ignored, and data without a terminator still decodes in full.
std::optional<std::string> RegistryValue::asString() const {
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return std::nullopt;
    std::u16string wide;
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        const char16_t unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (unit == 0)
            break;
        wide.push_back(unit);
    }
    return toUtf8(wide);
}

std::optional<uint32_t> RegistryValue::asDword() const {
    // Any length other than exactly four bytes is refused rather than padded or truncated.
    if (type != REG_DWORD || data.size() != 4)
        return std::nullopt;
    return static_cast<uint32_t>(data[0] | data[1] << 8 | data[2] << 16 |
                                 static_cast<uint32_t>(data[3]) << 24);
}

// Drops leading backslashes, collapses runs of them and strips trailing ones, so "\A\\B\" becomes
// "A\B". The result, upper-cased, is the map key used by every lookup.
std::string RegistryData::normalise(std::string_view keyPath) {
    std::string out;
    for (char c : keyPath) {
        if (c == '\\' && (out.empty() || out.back() == '\\'))
            continue;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

bool RegistryData::keyExists(std::string_view keyPath) const {
    const std::string path = normalise(keyPath);
    // The empty path stands for the root, which exists without an entry in m_keys.
    return path.empty() || m_keys.count(upper(path)) != 0;
}

// Inserts every ancestor as well, so "A\B\C" adds "A", "A\B" and "A\B\C"; try_emplace leaves
// existing keys, their spelling and their values untouched.
void RegistryData::createKey(std::string_view keyPath) {
    const std::string path = normalise(keyPath);
    size_t end = 0;
    while (end < path.size()) {
        // Searching from one past the previous separator finds the next one. The first pass starts
        // at 1, which skips nothing because a normalised path never begins with a backslash.
        end = path.find('\\', end + 1);
        if (end == std::string::npos)
            end = path.size();
        const std::string prefix = path.substr(0, end);
        // The map key is the upper-cased path, while Key keeps the spelling first used, for
        // listing and serialising.
        m_keys.try_emplace(upper(prefix), Key{prefix, {}});
    }
}

bool RegistryData::deleteKey(std::string_view keyPath) {
    const std::string key = upper(normalise(keyPath));
    // The root cannot be deleted, and a missing key reports false without touching anything.
    if (key.empty() || m_keys.erase(key) == 0)
        return false;
    // Descendants sort directly after "KEY\" in the ordered map, so erasing from lower_bound while
    // the prefix matches removes the whole subtree. The trailing backslash keeps a sibling such as
    // "KEYX" out.
    const std::string children = key + "\\";
    for (auto it = m_keys.lower_bound(children);
         it != m_keys.end() && it->first.compare(0, children.size(), children) == 0;)
        it = m_keys.erase(it);
    return true;
}

std::optional<RegistryValue> RegistryData::value(std::string_view keyPath,
                                                 std::string_view name) const {
    auto key = m_keys.find(upper(normalise(keyPath)));
    if (key == m_keys.end())
        return std::nullopt;
    // Value names match case-insensitively like keys; the empty name is the default value.
    auto it = key->second.values.find(upper(name));
    if (it == key->second.values.end())
        return std::nullopt;
    return it->second.value;
}

void RegistryData::setValue(std::string_view keyPath, std::string_view name, RegistryValue value) {
    // Writing a value creates its key and all ancestors if needed, so the at call below finds the
    // key.
    createKey(keyPath);
    Key& key = m_keys.at(upper(normalise(keyPath)));
    // On insert the name keeps the caller's spelling; a later write with different case replaces
    // only the data and keeps the first spelling.
    auto [it, inserted] = key.values.try_emplace(upper(name), Value{std::string(name), value});
    if (!inserted)
        it->second.value = std::move(value);
}

bool RegistryData::deleteValue(std::string_view keyPath, std::string_view name) {
    auto key = m_keys.find(upper(normalise(keyPath)));
    // False both when the key is absent and when it has no such value.
    return key != m_keys.end() && key->second.values.erase(upper(name)) != 0;
}

// Lists immediate children only, in their stored spelling and in upper-cased sort order; the empty
// path lists the top-level keys.
std::vector<std::string> RegistryData::subkeys(std::string_view keyPath) const {
    const std::string key = upper(normalise(keyPath));
    const std::string prefix = key.empty() ? "" : key + "\\";
    std::vector<std::string> out;
    for (auto it = m_keys.lower_bound(prefix);
         it != m_keys.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
        // A further backslash after the prefix marks a grandchild, which is skipped.
        if (it->first.find('\\', prefix.size()) == std::string::npos)
            out.push_back(it->second.path.substr(prefix.size()));
    }
    return out;
}

std::vector<std::string> RegistryData::valueNames(std::string_view keyPath) const {
    std::vector<std::string> out;
    auto key = m_keys.find(upper(normalise(keyPath)));
    if (key != m_keys.end()) {
        for (const auto& [upperName, value] : key->second.values)
            out.push_back(value.name);
    }
    return out;
}

// Writes keys in upper-cased path order, each as a bracketed header followed by its values sorted
// by upper-cased name. The leading line starts with ';' so parse skips it, and the output parses
// back to the same keys and values.
std::string RegistryData::serialize() const {
    std::string out = "; Quorlin registry hive\n";
    for (const auto& [upperPath, key] : m_keys) {
        out += "\n[" + key.path + "]\n";
        for (const auto& [upperName, entry] : key.values) {
            // The empty name is written as @, which parse reads back as the empty name.
            if (entry.name.empty()) {
                out += "@=";
            } else {
                out += '"';
                out += escape(entry.name);
                out += "\"=";
            }
            const RegistryValue& v = entry.value;
            std::optional<std::string> text;
            // A REG_SZ that printableString rejects drops through to the generic hex(type) form.
            if (v.type == REG_SZ && (text = printableString(v.data))) {
                out += '"';
                out += escape(*text);
                out += '"';
            } else if (v.type == REG_DWORD && v.data.size() == 4) {
                char number[16];
                // The size check above ensures asDword has a value here; the number is always
                // eight lowercase hex digits.
                std::snprintf(number, sizeof number, "dword:%08x", *v.asDword());
                out += number;
            } else if (v.type == REG_BINARY) {
                out += "hex:";
                out += hexList(v.data);
            } else {
                out += "hex(";
                out += std::to_string(v.type);
                out += "):";
                out += hexList(v.data);
            }
            out += "\n";
        }
    }
    return out;
}

std::optional<RegistryData> RegistryData::parse(std::string_view text) {
    size_t damaged = 0;
    return parse(text, false, damaged);
}

// Salvage mode never returns nullopt, so the dereference always has a value.
RegistryData RegistryData::parseSalvaging(std::string_view text, size_t& damagedLines) {
    damagedLines = 0;
    return *parse(text, true, damagedLines);
}

// Strict: any malformed line refuses the whole text. Salvaging: a malformed line is counted
// and skipped, and so are the values under a malformed key line (their key is unknown).
std::optional<RegistryData> RegistryData::parse(std::string_view text, bool salvage,
                                                size_t& damaged) {
    RegistryData data;
    // The key that value lines belong to. It is empty before the first header and after a
    // malformed one.
    std::optional<std::string> current;
    size_t pos = 0;
    const auto nextLine = [&](std::string& line) {
        if (pos >= text.size())
            return false;
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        line.assign(text.substr(pos, end - pos));
        // Moves past the newline. After a last line without one, pos passes the end and the next
        // call stops.
        pos = end + 1;
        // Strips the CR of CRLF line endings.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return true;
    };
    std::string line;
    bool keyDamaged = false;
    while (nextLine(line)) {
        size_t start = line.find_first_not_of(" \t");
        // Blank lines and lines whose first non-blank character is ';' are comments.
        if (start == std::string::npos || line[start] == ';')
            continue;
        if (line[start] == '[') {
            // The last ']' on the line closes the path, so text after it is ignored and a path may
            // itself contain ']'.
            const size_t close = line.find_last_of(']');
            current.reset();
            // Set before the checks so that, when salvaging, the values under a rejected header
            // are skipped without each being counted.
            keyDamaged = true;
            if (close == std::string::npos || close < start) {
                if (!salvage)
                    return std::nullopt;
                ++damaged;
                continue;
            }
            std::string path = normalise(std::string_view(line).substr(start + 1, close - start - 1));
            // Headers such as "[]" or "[\]" normalise to the root, which cannot be named, and are
            // malformed.
            if (path.empty()) {
                if (!salvage)
                    return std::nullopt;
                ++damaged;
                continue;
            }
            current = std::move(path);
            keyDamaged = false;
            // Creating the key here keeps a header that has no values in the result.
            data.createKey(*current);
            continue;
        }
        if (!current) {
            if (!salvage)
                return std::nullopt;
            // Also reached by values before the first header, which are counted because keyDamaged
            // starts false.
            damaged += keyDamaged ? 0 : 1; // values of a damaged key count with it
            continue;
        }
        // The value line (with its continuation lines); false when it is malformed.
        const auto readValue = [&](std::string& name, RegistryValue& value) {
            size_t at = start;
            // '@' names the default value; the name stays empty.
            if (line[at] == '@') {
                ++at;
            } else if (!readQuoted(line, at, name)) {
                return false;
            }
            // The '=' must follow the name directly; no spaces are allowed between them.
            if (at >= line.size() || line[at] != '=')
                return false;
            ++at;
            std::string_view rest = std::string_view(line).substr(at);
            if (!rest.empty() && rest.front() == '"') {
                size_t q = at;
                std::string content;
                // Only spaces or tabs may follow the closing quote.
                if (!readQuoted(line, q, content) ||
                    line.find_first_not_of(" \t", q) != std::string::npos)
                    return false;
                value = RegistryValue::string(content);
            } else if (rest.rfind("dword:", 0) == 0) {
                const std::string_view digits = rest.substr(6);
                // One to eight hex digits, so the value fits in 32 bits; trailing spaces count as
                // bad digits.
                if (digits.empty() || digits.size() > 8)
                    return false;
                uint32_t number = 0;
                for (char c : digits) {
                    const int d = hexDigit(c);
                    if (d < 0)
                        return false;
                    number = number << 4 | static_cast<uint32_t>(d);
                }
                value = RegistryValue::dword(number);
            } else if (rest.rfind("hex", 0) == 0) {
                ULONG type = REG_BINARY;
                size_t colon = rest.find(':');
                if (colon == std::string_view::npos)
                    return false;
                // A colon right after "hex" means plain binary. Otherwise the text between the
                // parentheses is a decimal type, e.g. "hex(7):" gives colon 6, number "7" and type
                // 7.
                if (colon != 3) {
                    if (rest[3] != '(' || rest[colon - 1] != ')')
                        return false;
                    const std::string number(rest.substr(4, colon - 5));
                    // At most nine decimal digits keeps the number within what stoul can return.
                    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos ||
                        number.size() > 9)
                        return false;
                    type = static_cast<ULONG>(std::stoul(number));
                }
                std::string bytes(rest.substr(colon + 1));
                // Long lists may continue on following lines after a trailing backslash.
                while (!bytes.empty() && bytes.back() == '\\') {
                    bytes.pop_back();
                    std::string more;
                    // A continuation at the end of the text is malformed.
                    if (!nextLine(more))
                        return false;
                    // Continuation lines are consumed here, so the main loop never sees them as
                    // lines of their own.
                    bytes += more;
                }
                // Set before parsing the bytes; on failure the whole value is discarded anyway.
                value.type = type;
                if (!parseHexBytes(bytes, value.data))
                    return false;
            } else {
                return false;
            }
            return true;
        };
        std::string name;
        RegistryValue value;
        if (!readValue(name, value)) {
            if (!salvage)
                return std::nullopt;
            ++damaged;
            continue;
        }
        // A repeated name under the same key replaces the earlier value, so the last line wins.
        data.setValue(*current, name, std::move(value));
    }
    return data;
}

} // namespace Kernel
