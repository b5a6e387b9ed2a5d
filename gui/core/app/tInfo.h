// The program's command line: "-minimize" (started at log-on: stay in the tray) and "-sleep"
// (wait two seconds first). A switch starts with '-' or '/' and is compared exactly. Any other
// argument not starting with '-' names a container to mount (a file manager's double-click);
// it is kept as an absolute path, since a running copy elsewhere may take it over.
#pragma once

#include <string>
#include <vector>

namespace QuorlinCore {

struct tInfo {
    bool minimize = false;
    bool sleep = false;
    std::vector<std::string> containers;

    void parse(const std::vector<std::string>& arguments);
};

} // namespace QuorlinCore
