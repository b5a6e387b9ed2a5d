/*
 * Keeps a volume in a container file opened by path under \DosDevices\, and reads and writes it at
 * baseOffset() plus the volume offset with no intermediate buffering. open takes a shared lock and
 * the file's identity before the read-ahead thread starts. read serves from the read-ahead's held
 * pieces when it can and reports every read to it. write drops overlapping pieces first so none is
 * served stale. close stops the thread before the handle is closed.
 */
#include "FileStore.h"

#include <cstdio>
#include <cstring>

namespace Driver {

bool FileStore::setPath(const char* path) {
    char text[PathCapacity];
    // The 12-character prefix leaves room for 1011 characters of path. A longer path makes
    // snprintf report a length of 1024 or more, and the call fails.
    int length = std::snprintf(text, sizeof(text), "\\DosDevices\\%s", path);
    if (length < 0 || size_t(length) >= sizeof(text))
        return false;
    return m_path.assignAnsi(text);
}

bool FileStore::open() {
    if (m_file != nullptr || m_path.empty())
        return false;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, m_path.unicode(),
                               OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
    ACCESS_MASK access = readOnly() ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    ULONG share = readOnly() ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
    IO_STATUS_BLOCK ioStatus{};
    HANDLE file = nullptr;
    // FILE_OPEN_IF creates the file when it is missing. Only exactly STATUS_SUCCESS counts, so any
    // other success code also fails.
    NTSTATUS status = ZwCreateFile(
        &file, access, &attributes, &ioStatus, nullptr, FILE_ATTRIBUTE_NORMAL, share, FILE_OPEN_IF,
        FILE_RANDOM_ACCESS | FILE_SYNCHRONOUS_IO_NONALERT | FILE_NO_INTERMEDIATE_BUFFERING, nullptr,
        0);
    if (status != STATUS_SUCCESS)
        return false;
    // Held while mounted: a cipher change or header rewrite of the file waits for none of
    // this volume's writes, and refuses to start under it.
    if (!NT_SUCCESS(Kernel::holdSharedLock(file)) ||
        !NT_SUCCESS(Kernel::fileIdentity(file, m_device, m_inode))) {
        ZwClose(file);
        return false;
    }
    // The handle is stored before the read-ahead thread starts because that thread reads through
    // it.
    m_file = file;
    m_ahead.start();
    return true;
}

bool FileStore::fileIdentity(uint64_t& device, uint64_t& inode) const {
    if (m_file == nullptr)
        return false;
    device = m_device;
    inode = m_inode;
    return true;
}

bool FileStore::close() {
    m_ahead.stop();
    // The path is released as well, so another open needs setPath first.
    m_path.release();
    if (m_file == nullptr)
        return true;
    NTSTATUS status = ZwClose(m_file);
    m_file = nullptr;
    return NT_SUCCESS(status);
}

bool FileStore::position(uint64_t offset, uint32_t length, LARGE_INTEGER& at) const {
    uint64_t start = baseOffset() + offset;
    // Rejects a sum that wraps and a start the signed LARGE_INTEGER cannot hold. With a base of
    // 4096, offset 8192 is read at 12288.
    if (start < offset || start + length < start || start > uint64_t(INT64_MAX))
        return false;
    at.QuadPart = int64_t(start);
    return m_file != nullptr;
}

bool FileStore::read(uint64_t offset, uint32_t length, void* buffer) {
    if (const uint8_t* ahead = m_ahead.held(offset, length))
        std::memcpy(buffer, ahead, length);
    else if (!readFile(this, offset, length, buffer))
        return false;
    // Noted on both paths so the read-ahead sees the whole stream, hits included.
    noteRead(offset, length);
    return true;
}

const uint8_t* FileStore::held(uint64_t offset, uint32_t length) {
    return m_ahead.held(offset, length);
}

void FileStore::noteRead(uint64_t offset, uint32_t length) {
    m_ahead.noteRead(offset, length, size());
}

bool FileStore::readFile(void* store, uint64_t offset, uint32_t length, void* buffer) {
    // Static with a context pointer to fit the reader that ReadAhead calls on its own thread; read
    // also calls it directly.
    auto& self = *static_cast<FileStore*>(store);
    LARGE_INTEGER at;
    if (!self.position(offset, length, at))
        return false;
    IO_STATUS_BLOCK ioStatus{};
    return ZwReadFile(self.m_file, nullptr, nullptr, nullptr, &ioStatus, buffer, length, &at,
                      nullptr) == STATUS_SUCCESS;
}

bool FileStore::write(uint64_t offset, uint32_t length, const void* buffer) {
    if (readOnly())
        return false;
    // Dropped before the write, and even when the write then fails, so held never returns bytes
    // older than the file.
    m_ahead.forget(offset, length);
    LARGE_INTEGER at;
    if (!position(offset, length, at))
        return false;
    IO_STATUS_BLOCK ioStatus{};
    return ZwWriteFile(m_file, nullptr, nullptr, nullptr, &ioStatus, const_cast<void*>(buffer),
                       length, &at, nullptr) == STATUS_SUCCESS;
}

} // namespace Driver
