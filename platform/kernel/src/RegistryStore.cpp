// Hive files: atomic replacement under an exclusive lock on a side file.
#include "kernel/Registry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Kernel {
namespace {

// explicitPath, once set, takes precedence over the environment in stateDirectory; lock guards it
// across threads.
struct StateDirectory {
    std::mutex lock;
    std::optional<std::filesystem::path> explicitPath;
};

StateDirectory& state() {
    static StateDirectory* instance = new StateDirectory; // lives for the whole process
    return *instance;
}

// Maps the errno values that callers can act on; every other error becomes STATUS_UNSUCCESSFUL.
NTSTATUS statusFromErrno(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return STATUS_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
        return STATUS_OBJECT_PATH_NOT_FOUND;
    case ENOSPC:
    case EDQUOT:
        return STATUS_DISK_FULL;
    case EROFS:
        return STATUS_MEDIA_WRITE_PROTECTED;
    default:
        return STATUS_UNSUCCESSFUL;
    }
}

// Owns a file descriptor and closes it on scope exit. release hands the descriptor back, so the
// caller can close it at a chosen point without a second close.
class Fd final {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// The file's text; an absent file reads as empty.
NTSTATUS readText(const std::filesystem::path& file, std::string& text, bool& exists) {
    text.clear();
    exists = false;
    Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    // A missing file is success with exists false and empty text; other open errors are mapped.
    if (fd.get() < 0)
        return errno == ENOENT ? STATUS_SUCCESS : statusFromErrno(errno);
    exists = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        // Reads interrupted by a signal are retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return statusFromErrno(errno);
        if (n == 0)
            return STATUS_SUCCESS;
        text.append(buffer, static_cast<size_t>(n));
    }
}

// Loops over partial writes and retries on EINTR. A zero-byte write counts as failure, so the loop
// cannot spin.
bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::mutex g_handlerLock;
RegistryRepairHandler g_repairHandler;

void reportRepair(const std::filesystem::path& file, const std::filesystem::path& kept,
                  size_t damagedLines) {
    // The handler is copied under the lock and called outside it, so a handler that calls
    // setRegistryRepairHandler does not block on the non-recursive mutex.
    RegistryRepairHandler handler;
    {
        std::lock_guard guard(g_handlerLock);
        handler = g_repairHandler;
    }
    if (handler) {
        handler(file, kept, damagedLines);
        return;
    }
    // Without a handler the repair is reported on standard error.
    std::fprintf(stderr,
                 "quorlin: the settings file %s was damaged: %zu unreadable line(s) were left "
                 "out and the rest kept; the damaged file was saved as %s\n",
                 file.c_str(), damagedLines, kept.c_str());
}

// The damaged text beside the file, private (settings may name containers), so that nothing
// is lost by the repair.
bool keepDamaged(const std::filesystem::path& file, const std::string& text,
                 std::filesystem::path& kept) {
    kept = file.string() + ".damaged";
    std::string temporary = kept.string() + ".XXXXXX";
    // mkstemp creates the file in the same directory, readable and writable by its owner only. The
    // rename below then replaces any earlier damaged copy in one step.
    Fd out(::mkstemp(temporary.data()));
    if (out.get() < 0)
        return false;
    const bool written = writeAll(out.get(), text) && ::fsync(out.get()) == 0;
    ::close(out.release());
    // On any failure the temporary file is removed, and the caller then refuses the repair.
    if (!written || ::rename(temporary.c_str(), kept.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

void setRegistryRepairHandler(RegistryRepairHandler handler) {
    std::lock_guard guard(g_handlerLock);
    g_repairHandler = std::move(handler);
}

RegistryStore::RegistryStore(std::filesystem::path file, bool repairDamage)
    : m_file(std::move(file)), m_repairDamage(repairDamage) {}

NTSTATUS RegistryStore::read(RegistryData& out) const {
    std::string text;
    bool exists = false;
    const NTSTATUS status = readText(m_file, text, exists);
    if (!NT_SUCCESS(status))
        return status;
    // A strict parse of the current file, without taking the lock.
    if (auto parsed = RegistryData::parse(text)) {
        out = std::move(*parsed);
        return STATUS_SUCCESS;
    }
    if (!m_repairDamage)
        return STATUS_REGISTRY_CORRUPT;
    // Repaired under the lock by a write that changes nothing; where the file cannot be
    // written, what can be read of it still serves.
    RegistryStore writer(m_file, true);
    // The no-op change makes update salvage the file, keep the damaged copy and write the repaired
    // text under the lock. Reading again also picks up anything another process wrote meanwhile.
    if (NT_SUCCESS(writer.update([](RegistryData&) {})) &&
        NT_SUCCESS(readText(m_file, text, exists))) {
        if (auto parsed = RegistryData::parse(text)) {
            out = std::move(*parsed);
            return STATUS_SUCCESS;
        }
    }
    // Reached when the file cannot be repaired on disk, e.g. when it cannot be written. The
    // salvaged data is served from memory and the damage count is dropped.
    size_t damaged = 0;
    out = RegistryData::parseSalvaging(text, damaged);
    return STATUS_SUCCESS;
}

NTSTATUS RegistryStore::update(const std::function<void(RegistryData&)>& change) {
    std::error_code error;
    // A failure to create the directory is ignored here; it surfaces as an error from the opens
    // below.
    std::filesystem::create_directories(m_file.parent_path(), error);

    const std::filesystem::path lockPath = m_file.string() + ".lock";
    // The lock lives on a side file because the hive is replaced by rename, and a lock on the
    // replaced file would not exclude writers that open the new one.
    Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.get() < 0)
        return statusFromErrno(errno);
    // Waits for the exclusive lock, retrying after signals; it is released when the lock
    // descriptor closes on return.
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return statusFromErrno(errno);
    }

    // Everything from here to the rename happens under the lock, so no writer works from a copy
    // that another writer has replaced meanwhile.
    std::string oldText;
    bool exists = false;
    NTSTATUS status = readText(m_file, oldText, exists);
    if (!NT_SUCCESS(status))
        return status;
    auto data = RegistryData::parse(oldText);
    size_t damagedLines = 0;
    std::filesystem::path kept;
    if (!data && !m_repairDamage)
        return STATUS_REGISTRY_CORRUPT; // never overwrite what we cannot read
    if (!data) {
        // What cannot be read is kept beside the file before the rest is written back.
        data = RegistryData::parseSalvaging(oldText, damagedLines);
        // If the damaged text cannot be kept, nothing is written, so it is never lost.
        if (!keepDamaged(m_file, oldText, kept))
            return STATUS_REGISTRY_CORRUPT;
    }
    const bool repairing = !kept.empty();
    change(*data);
    const std::string newText = data->serialize();
    // An unchanged hive is not rewritten. A file that did not exist is always written, even with
    // no keys.
    if (exists && newText == oldText)
        return STATUS_SUCCESS;

    mode_t mode = 0644;
    struct stat st {};
    // The existing permission bits carry over to the replacement; a new file gets 0644 instead of
    // mkstemp's owner-only mode.
    if (exists && ::stat(m_file.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    std::string temporary = m_file.string() + ".XXXXXX";
    Fd out(::mkstemp(temporary.data()));
    if (out.get() < 0)
        return statusFromErrno(errno);
    const bool written =
        ::fchmod(out.get(), mode) == 0 && writeAll(out.get(), newText) && ::fsync(out.get()) == 0;
    // errno is captured before close can overwrite it and is used only when a write step failed.
    const int writeError = errno;
    ::close(out.release());
    // The temporary lies in the hive's directory, so rename replaces the file in one step and
    // readers see either the old or the new text, never part of one.
    if (!written || ::rename(temporary.c_str(), m_file.c_str()) != 0) {
        const int renameError = written ? errno : writeError;
        ::unlink(temporary.c_str());
        return statusFromErrno(renameError);
    }
    // Syncing the directory makes the rename itself durable; failure to open or sync it is
    // ignored.
    Fd directory(::open(m_file.parent_path().empty() ? "." : m_file.parent_path().c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        ::fsync(directory.get());
    // The repair is reported only after the repaired text is in place.
    if (repairing)
        reportRepair(m_file, kept, damagedLines);
    return STATUS_SUCCESS;
}

NTSTATUS RegistryStore::setValue(std::string_view keyPath, std::string_view name,
                                 RegistryValue value) {
    // The lambda captures by reference; update calls it before returning.
    return update([&](RegistryData& data) { data.setValue(keyPath, name, value); });
}

NTSTATUS RegistryStore::deleteValue(std::string_view keyPath, std::string_view name) {
    bool found = false;
    const NTSTATUS status =
        update([&](RegistryData& data) { found = data.deleteValue(keyPath, name); });
    // found is set only when the change ran. A successful update that removed nothing becomes
    // STATUS_OBJECT_NAME_NOT_FOUND.
    return NT_SUCCESS(status) && !found ? STATUS_OBJECT_NAME_NOT_FOUND : status;
}

NTSTATUS RegistryStore::createKey(std::string_view keyPath) {
    return update([&](RegistryData& data) { data.createKey(keyPath); });
}

NTSTATUS RegistryStore::deleteKey(std::string_view keyPath) {
    bool found = false;
    const NTSTATUS status = update([&](RegistryData& data) { found = data.deleteKey(keyPath); });
    return NT_SUCCESS(status) && !found ? STATUS_OBJECT_NAME_NOT_FOUND : status;
}

// Errors from read, including a hive that cannot be parsed, look the same to the caller as a
// missing value.
std::optional<RegistryValue> RegistryStore::value(std::string_view keyPath,
                                                  std::string_view name) const {
    RegistryData data;
    if (!NT_SUCCESS(read(data)))
        return std::nullopt;
    return data.value(keyPath, name);
}

void setStateDirectory(const std::filesystem::path& directory) {
    StateDirectory& s = state();
    std::lock_guard guard(s.lock);
    s.explicitPath = directory;
}

std::filesystem::path stateDirectory() {
    StateDirectory& s = state();
    {
        std::lock_guard guard(s.lock);
        if (s.explicitPath)
            return *s.explicitPath;
    }
    // Without an explicit directory, a non-empty environment variable chooses it; otherwise a
    // fixed default path is used.
    const char* value = std::getenv("QUORLIN_STATE_DIR");
    return value != nullptr && *value != 0 ? value : "/var/lib/quorlin";
}

RegistryStore machineRegistry() {
    // The machine hive is a fixed file name inside the state directory.
    return RegistryStore(stateDirectory() / "machine.reg");
}

} // namespace Kernel
