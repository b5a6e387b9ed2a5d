// Which programs hold files on a mounted disk, so that a question about a busy disk can name
// them (found through /proc: open files, working folders and mapped files of every process the
// user may look at).
#pragma once

#include <string>
#include <vector>

namespace QuorlinCore {

struct tDiskUser {
    int pid = 0;
    std::string name; // the program's name as the kernel keeps it (comm)
};

// The processes using anything under folder (the folder itself included), by process id.
// procRoot: "/proc", or a copy of its shape in tests.
std::vector<tDiskUser> programsUsing(const std::string& folder,
                                     const std::string& procRoot = "/proc");

// "name (process id N)" lines, at most `limit` of them and "..." after; empty for none.
std::string describeUsers(const std::vector<tDiskUser>& users, size_t limit = 8);

} // namespace QuorlinCore
