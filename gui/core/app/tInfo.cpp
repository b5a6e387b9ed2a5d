/*
 * Walks the arguments once, setting the two switch flags and collecting container paths in the
 * order given.
 */
#include "app/tInfo.h"

#include <filesystem>

namespace QuorlinCore {

void tInfo::parse(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        // A '/' argument that matches neither switch falls through: "/home/a.qvc" gives the name
        // "home/a.qvc", so it is kept as a container path.
        if (argument.size() >= 2 && (argument[0] == '-' || argument[0] == '/')) {
            const std::string name = argument.substr(1);
            if (name == "minimize") {
                minimize = true;
                continue;
            }
            if (name == "sleep") {
                sleep = true;
                continue;
            }
        }
        if (argument.empty() || argument[0] == '-')
            continue;
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(argument, error);
        containers.push_back(error ? argument : absolute.lexically_normal().string());
    }
}

} // namespace QuorlinCore
