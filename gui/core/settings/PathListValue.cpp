/*
 * Converts a list of paths to and from one byte value. Encoding joins the paths with PathSeparator
 * and ends with a zero byte, so {"/a", "/b"} gives '/','a',0x01,'/','b',0.
 */
#include "settings/PathListValue.h"

#include <algorithm>

namespace QuorlinCore {

std::vector<uint8_t> encodePathList(const std::vector<std::string>& paths) {
    std::vector<uint8_t> value;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i != 0)
            value.push_back(static_cast<uint8_t>(PathSeparator));
        value.insert(value.end(), paths[i].begin(), paths[i].end());
    }
    value.push_back(0);
    return value;
}

std::vector<std::string> decodePathList(const std::vector<uint8_t>& value) {
    std::vector<std::string> paths;
    const auto end = std::find(value.begin(), value.end(), uint8_t(0));
    std::string current;
    for (auto it = value.begin(); it != end; ++it) {
        if (*it == static_cast<uint8_t>(PathSeparator)) {
            // Empty segments are dropped, so an empty path written by encode does not come back,
            // and leading or doubled separators add nothing.
            if (!current.empty())
                paths.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(static_cast<char>(*it));
        }
    }
    if (!current.empty())
        paths.push_back(std::move(current));
    return paths;
}

} // namespace QuorlinCore
