// Where a tool writes its result. A regular file appears under its name only when complete:
// it is written as a temporary file beside the destination and renamed over it at the end, so
// the destination, which may be the very file being read, is untouched until then and an
// abandoned output leaves nothing. A character device or a named pipe (and "-", standard
// output) is written directly as a stream: renaming over one would replace the device node.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace PelkContainers {

constexpr char StandardOutputName[] = "-";

enum class eDestinationKind {
    Missing, // a new file
    Regular, // an existing file: replaced
    Link,    // a symbolic link, dangling or to a file: the link itself is replaced
    Stream,  // "-", a character device or a named pipe (also through a link): written directly
    Folder,
    Other,   // a block device, a socket: refused
};

eDestinationKind destinationKind(const std::string& destination);
// Writing there replaces something that exists: the user must have agreed to it.
inline bool replacesSomething(eDestinationKind kind) {
    return kind == eDestinationKind::Regular || kind == eDestinationKind::Link;
}
// Why nothing can be written there, or empty.
std::string destinationProblem(eDestinationKind kind);

class COutputFile final {
public:
    COutputFile() = default;
    ~COutputFile(); // abandons an output that was not committed
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // False with error set when the destination is a folder or another kind refused above,
    // or the folder does not take a new file. A new file is made 0600.
    bool create(const std::string& destination, std::string& error);
    bool write(const void* data, size_t length, std::string& error);
    // Renames the complete file over the destination, which keeps the permission bits and,
    // where allowed, the owner of a file it replaces. A destination that existed is replaced
    // only after the new content reached the disk, so a crash never leaves neither. Refuses to
    // rename over anything but a file or a link.
    bool commit(std::string& error);
    // Removes the temporary file; what a stream took cannot be taken back.
    void abandon();

    bool streaming() const { return m_streaming; }
    const std::string& temporaryPath() const { return m_temporary; }

private:
    int m_fd = -1;
    bool m_streaming = false;
    std::string m_destination;
    std::string m_temporary;
};

// ".NAME.quorlin-XXXXXX", with NAME shortened so that the whole name still fits a file name.
std::string temporaryNamePattern(const std::string& fileName);

} // namespace PelkContainers
