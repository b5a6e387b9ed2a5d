/*
 * Keeps one process-wide Folders object, built on the first call to folders(), that pairs a
 * NoSystemDirectories with a TempDir named "quorlin-fuzz". scratchDir exposes the temporary
 * folder's path, scratchFile joins a name onto it, and writeFile and readFile move whole files in
 * and out.
 */
#include "Scratch.h"

#include "testsupport/TempDir.h"

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <unistd.h>

namespace Fuzz {

namespace {

// Members are built in declaration order, so system is set up before the scratch folder is made
// and torn down after it is removed.
struct Folders {
    TestSupport::NoSystemDirectories system;
    TestSupport::TempDir scratch{"quorlin-fuzz"};
};

Folders& folders() {
    // Destroyed at exit, which removes both folders.
    static Folders instance;
    return instance;
}

} // namespace

const std::string& scratchDir() {
    // Computed once, so every caller gets the same reference and may keep it.
    static const std::string path = folders().scratch.path().string();
    return path;
}

std::string scratchFile(const std::string& name) {
    return scratchDir() + "/" + name;
}

bool writeFile(const std::string& path, const std::string& bytes) {
    // O_TRUNC drops any earlier contents; the 0600 mode applies only when the file is created
    // here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    // write may take fewer bytes than offered, so the loop resumes at done; a zero or failed write
    // stops it and leaves done short, which makes the result false.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0 && done == bytes.size();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace Fuzz
