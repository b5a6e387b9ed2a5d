// The program's command line: "-minimize" (started at log-on: stay in the tray) and "-sleep"
// (wait two seconds first). A switch starts with '-' or '/' and is compared exactly.
#pragma once

#include <string>
#include <vector>

namespace QuorlinCore {

struct tInfo {
    bool minimize = false;
    bool sleep = false;

    void parse(const std::vector<std::string>& arguments);
};

} // namespace QuorlinCore
