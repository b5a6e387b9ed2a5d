/*
 * Turns a password and a key file into a fixed-length password. The file is mapped read-only,
 * hashed through the drive control in 32-byte zero-padded blocks, and the digests are XORed
 * together. That result is XORed with the password, repeated as needed. Without a usable key file
 * the password comes back unchanged.
 */
#include "KeyfilePassword.h"

#include "DriveControlAccess.h"
#include "FileHandle.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace PelkContainers {

namespace {

constexpr size_t BlockLength = 32;

// A read-only view of a whole file; an empty file has none.
class MappedFile final {
public:
    explicit MappedFile(const std::string& path) {
        FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat info {};
        // Anything but a non-empty regular file leaves the view invalid, so deriveKeyfilePassword
        // falls back to the plain password.
        if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
            info.st_size <= 0)
            return;
        // The descriptor closes when the constructor returns; the mapping stays valid without it.
        void* view = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE,
                            file.get(), 0);
        if (view == MAP_FAILED)
            return;
        m_data = static_cast<const uint8_t*>(view);
        m_length = static_cast<size_t>(info.st_size);
    }
    ~MappedFile() {
        if (m_data != nullptr)
            ::munmap(const_cast<uint8_t*>(m_data), m_length);
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool valid() const { return m_data != nullptr; }
    const uint8_t* data() const { return m_data; }
    size_t length() const { return m_length; }

private:
    const uint8_t* m_data = nullptr;
    size_t m_length = 0;
};

} // namespace

std::string deriveKeyfilePassword(const std::string& password, const std::string& keyfilePath) {
    if (keyfilePath.empty())
        return password;
    const MappedFile keyfile(keyfilePath);
    if (!keyfile.valid())
        return password;

    PelkDrive::IPelkDriveControl* control = driveControl();
    uint8_t acc[BlockLength] = {};
    uint8_t block[BlockLength];
    uint8_t digest[BlockLength];
    for (size_t offset = 0; offset < keyfile.length(); offset += BlockLength) {
        // The last block may be short: a 70-byte file gives blocks of 32, 32 and 6, the last
        // zero-padded to 32.
        const size_t take = std::min(BlockLength, keyfile.length() - offset);
        std::memset(block, 0, sizeof block);
        std::memcpy(block, keyfile.data() + offset, take);
        control->hashPassword(reinterpret_cast<const char*>(block), BlockLength, digest);
        for (size_t i = 0; i < BlockLength; ++i)
            acc[i] ^= digest[i];
    }

    std::string result(KeyfilePasswordLength, '\0');
    for (size_t i = 0; i < KeyfilePasswordLength; ++i) {
        uint8_t c = acc[i];
        if (!password.empty())
            c ^= static_cast<uint8_t>(password[i % password.size()]);
        // A zero byte becomes 'A' so the result never holds a NUL.
        result[i] = c == 0 ? 'A' : static_cast<char>(c);
    }
    // Scrubs the buffers derived from the key file before returning.
    explicit_bzero(acc, sizeof acc);
    explicit_bzero(block, sizeof block);
    explicit_bzero(digest, sizeof digest);
    return result;
}

} // namespace PelkContainers
