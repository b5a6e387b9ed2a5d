// An output file that appears under its name only when complete: written as a temporary
// file beside the destination and renamed over it at the end. Until then the destination,
// which may be the very file being read, is untouched; an abandoned output leaves nothing.
#pragma once

#include <cstddef>
#include <string>

namespace PelkTools {

class CTemporaryOutput final {
public:
    CTemporaryOutput() = default;
    ~CTemporaryOutput(); // abandons an output that was not committed
    CTemporaryOutput(const CTemporaryOutput&) = delete;
    CTemporaryOutput& operator=(const CTemporaryOutput&) = delete;

    // False with error set when the folder does not take a new file.
    bool create(const std::string& destination, std::string& error);
    bool write(const void* data, size_t length, std::string& error);
    // Renames the complete file over the destination. A destination that existed is replaced
    // only after the new content reached the disk, so a crash never leaves neither.
    bool commit(std::string& error);
    void abandon();

    const std::string& temporaryPath() const { return m_temporary; }

private:
    int m_fd = -1;
    std::string m_destination;
    std::string m_temporary;
};

} // namespace PelkTools
