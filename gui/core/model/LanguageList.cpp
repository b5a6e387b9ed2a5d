/*
 * Lists the language files found directly in a folder, with "English" first and the rest sorted,
 * and builds the path of one chosen name while refusing names that could lead outside that folder.
 */
#include "model/LanguageList.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace QuorlinCore {

namespace {
constexpr char English[] = "English";
}

std::vector<std::string> listLanguages(const std::string& folder) {
    std::vector<std::string> others;
    bool english = false;
    std::error_code error;
    // Any error opening or advancing the directory ends the scan, so a missing folder gives an
    // empty list and a failing one gives the names read so far.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code kind;
        // Anything that is not a regular file, or whose type cannot be read, is skipped.
        if (!entry->is_regular_file(kind))
            continue;
        const std::string name = entry->path().filename().string();
        if (name == English)
            english = true;
        else
            others.push_back(name);
    }
    // std::string compares char values, so "Zulu" sorts before "deutsch".
    std::sort(others.begin(), others.end());
    std::vector<std::string> names;
    if (english)
        names.push_back(English);
    names.insert(names.end(), others.begin(), others.end());
    return names;
}

// An empty result marks a refused name.
std::string languageFile(const std::string& folder, const std::string& name) {
    // A setting naming "../../dev/zero" or a path must not lead out of the folder.
    if (name.empty() || name.front() == '.' || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return {};
    return folder + "/" + name;
}

} // namespace QuorlinCore
