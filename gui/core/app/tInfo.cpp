#include "app/tInfo.h"

namespace QuorlinCore {

void tInfo::parse(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '/'))
            continue;
        const std::string name = argument.substr(1);
        if (name == "minimize")
            minimize = true;
        else if (name == "sleep")
            sleep = true;
    }
}

} // namespace QuorlinCore
