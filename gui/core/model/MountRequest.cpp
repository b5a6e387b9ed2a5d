#include "model/MountRequest.h"

#include "HeaderOperations.h"
#include "KeyfilePassword.h"
#include "drivecontrol/CorvendErrors.h"

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace QuorlinCore {

namespace {

class tDescriptor final {
public:
    explicit tDescriptor(int fd) : m_fd(fd) {}
    ~tDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    tDescriptor(const tDescriptor&) = delete;
    tDescriptor& operator=(const tDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Wipes a password kept in a local string when the scope ends. (A local initialised from a
// returned string is that string's one buffer; a move would leave a short text's bytes behind.)
class tWipeOnExit final {
public:
    explicit tWipeOnExit(std::string& text) : m_text(text) {}
    ~tWipeOnExit() { PelkContainers::wipeString(m_text); }
    tWipeOnExit(const tWipeOnExit&) = delete;
    tWipeOnExit& operator=(const tWipeOnExit&) = delete;

private:
    std::string& m_text;
};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

ContainerAccess probeContainer(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return ContainerAccess::Missing;
    {
        tDescriptor readWrite(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (readWrite.get() < 0)
            return ContainerAccess::InUse;
    }
    // Linux has no share modes: a read lease is refused exactly while some process (a mounted
    // disk's host, an editor) has the file open for writing.
    tDescriptor reader(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (reader.get() < 0)
        return ContainerAccess::InUse;
    if (::fcntl(reader.get(), F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(reader.get(), F_SETLEASE, F_UNLCK);
        return ContainerAccess::Free;
    }
    // EACCES (not ours, no right to leases) or a file system without leases: nobody can tell.
    return errno == EAGAIN || errno == EWOULDBLOCK ? ContainerAccess::InUse : ContainerAccess::Free;
}

std::string proposedShareName(const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return "QX_" + name;
}

std::vector<char> freeLetters(uint32_t logicalDrives) {
    std::vector<char> letters;
    for (int bit = 0; bit < 26; ++bit) {
        if ((logicalDrives & (1u << bit)) == 0)
            letters.push_back(static_cast<char>('A' + bit));
    }
    return letters;
}

std::vector<std::string> letterEntries(const std::vector<char>& free) {
    std::vector<std::string> entries;
    for (char letter : free)
        entries.push_back(std::string(1, letter) + ":");
    return entries;
}

char requestedLetter(const tMountRequest& request) {
    if (request.letterSelection <= 0)
        return 0;
    const size_t index = request.letterSelection == 1 ? 0 : size_t(request.letterSelection - 2);
    // Nothing at that place (no free letter): the slot's own letter is all that is left to try.
    return index < request.freeLetters.size() ? request.freeLetters[index] : 0;
}

tMountOutcome mountRequest(const tMountRequest& request, PelkDrive::IPelkDriveControl& control) {
    tMountOutcome outcome;
    std::string password =
        PelkContainers::deriveKeyfilePassword(request.password, request.keyfilePath);
    const tWipeOnExit wipe(password);
    PelkContainers::tHeaderImage image;
    PelkContainers::tHeaderResult result = PelkContainers::mountAnySlot(
        password.c_str(), image, request.path, request.readOnly, requestedLetter(request));
    if (!result && !request.freeLetters.empty()) {
        image.zero();
        result = PelkContainers::mountAnySlot(password.c_str(), image, request.path,
                                              request.readOnly, request.freeLetters.front());
    }
    if (!result) {
        outcome.error = result.error();
        return outcome;
    }
    outcome.mounted = true;
    outcome.letter = control.getLastMountedLetter();
    if (request.share &&
        !control.shareDisk(outcome.letter, request.shareName.c_str(),
                           request.shareDescription.c_str(), request.shareReadOnly))
        outcome.shareFailed = true;
    return outcome;
}

bool idleUnmountDue(bool autoUnmount, int32_t periodMinutes, uint64_t millisecondsSinceInput) {
    if (!autoUnmount)
        return false;
    const uint64_t period = uint64_t(periodMinutes > 0 ? periodMinutes : 0) * 60000;
    return millisecondsSinceInput >= period;
}

std::string containerOnDrive(const std::string& root) {
    std::error_code error;
    std::string found;
    for (std::filesystem::directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code statusError;
        // A link could lead anywhere off the drive: only the drive's own files count.
        if (it->symlink_status(statusError).type() != std::filesystem::file_type::regular)
            continue;
        if (lower(it->path().extension().string()) != ContainerExtension)
            continue;
        const std::string path = it->path().string();
        if (found.empty() || path > found)
            found = path;
    }
    return found;
}

} // namespace QuorlinCore
