#include "RegistryBackend.h"

#include "host/ErrorCodes.h"
#include "kernel/Registry.h"
#include "kernel/Strings.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Win32Registry {

namespace {

uint32_t errorOf(NTSTATUS status) {
    if (NT_SUCCESS(status)) {
        return WinError::Success;
    }
    if (status == STATUS_ACCESS_DENIED || status == STATUS_MEDIA_WRITE_PROTECTED) {
        return WinError::AccessDenied;
    }
    if (status == STATUS_OBJECT_NAME_NOT_FOUND || status == STATUS_OBJECT_PATH_NOT_FOUND) {
        return WinError::FileNotFound;
    }
    return WinError::GenFailure;
}

// The user's hive names the containers and favourites: a folder of its own (0700) and a file
// only its owner reads (0600), also where an older version left them open to everyone.
void keepPrivate(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    std::error_code ignored;
    std::filesystem::create_directories(folder.parent_path(), ignored);
    ::mkdir(folder.c_str(), 0700);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0) {
        ::chmod(folder.c_str(), 0700);
    }
    // Made here, empty, when missing: the store keeps a file's mode when it replaces it.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
    } else if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
               st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
        ::chmod(file.c_str(), 0600);
    }
}

Kernel::RegistryStore storeOf(Hive hive) {
    std::filesystem::path file = hiveFile(hive);
    if (hive == Hive::User) {
        keepPrivate(file);
    }
    // A user's settings file damaged by hand or by a crash loses only its bad lines.
    return Kernel::RegistryStore(file, hive == Hive::User);
}

// The last hive read from each file, kept while the file is unchanged: the settings are read
// value by value (and each value twice, for its size and then its data), and parsing a large
// file every time made the program re-read it without end.
struct tCachedHive {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    timespec changed{};
    std::shared_ptr<const Kernel::RegistryData> data;
};

std::mutex g_cacheLock;
std::map<std::string, tCachedHive> g_cache;

bool sameFile(const struct stat& info, const tCachedHive& cached) {
    return info.st_dev == cached.device && info.st_ino == cached.inode &&
           info.st_size == cached.size && info.st_mtim.tv_sec == cached.modified.tv_sec &&
           info.st_mtim.tv_nsec == cached.modified.tv_nsec &&
           info.st_ctim.tv_sec == cached.changed.tv_sec &&
           info.st_ctim.tv_nsec == cached.changed.tv_nsec;
}

// The hive's contents, parsed again only when the file changed.
NTSTATUS readHive(Hive hive, std::shared_ptr<const Kernel::RegistryData>& out) {
    const std::string file = hiveFile(hive);
    struct stat before {};
    const bool exists = ::stat(file.c_str(), &before) == 0;
    if (exists) {
        std::lock_guard guard(g_cacheLock);
        auto found = g_cache.find(file);
        if (found != g_cache.end() && sameFile(before, found->second)) {
            out = found->second.data;
            return STATUS_SUCCESS;
        }
    }
    auto data = std::make_shared<Kernel::RegistryData>();
    const NTSTATUS status = storeOf(hive).read(*data);
    if (!NT_SUCCESS(status))
        return status;
    out = data;
    // Cached only when the file did not change while it was read.
    struct stat after {};
    if (exists && ::stat(file.c_str(), &after) == 0) {
        tCachedHive cached{before.st_dev, before.st_ino, before.st_size, before.st_mtim,
                           before.st_ctim, data};
        std::lock_guard guard(g_cacheLock);
        if (sameFile(after, cached))
            g_cache[file] = cached;
        else
            g_cache.erase(file);
    }
    return STATUS_SUCCESS;
}

bool isString(uint32_t type) {
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

} // namespace

std::string hiveFile(Hive hive) {
    if (hive == Hive::Machine) {
        const char* dir = std::getenv("QUORLIN_STATE_DIR");
        return std::string(dir && *dir ? dir : "/var/lib/quorlin") + "/machine.reg";
    }
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && *config) {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : "/root") + "/.config";
    }
    return base + "/quorlin/user.reg";
}

uint32_t keyExists(Hive hive, const std::string& path, bool& exists) {
    std::shared_ptr<const Kernel::RegistryData> data;
    NTSTATUS status = readHive(hive, data);
    exists = NT_SUCCESS(status) && (path.empty() || data->keyExists(path));
    return errorOf(status);
}

uint32_t createKey(Hive hive, const std::string& path, bool& created) {
    created = false;
    NTSTATUS status = storeOf(hive).update([&](Kernel::RegistryData& data) {
        created = !data.keyExists(path);
        data.createKey(path);
    });
    return errorOf(status);
}

uint32_t queryValue(Hive hive, const std::string& path, const std::string& name, Value& out) {
    std::shared_ptr<const Kernel::RegistryData> data;
    NTSTATUS status = readHive(hive, data);
    if (!NT_SUCCESS(status)) {
        return errorOf(status);
    }
    auto value = data->value(path, name);
    if (!value) {
        return WinError::FileNotFound;
    }
    out.type = value->type;
    if (isString(value->type)) {
        std::string text = value->asString().value_or("");
        out.data.assign(text.begin(), text.end());
        out.data.push_back(0);
    } else {
        out.data = value->data;
    }
    return WinError::Success;
}

uint32_t setValue(Hive hive, const std::string& path, const std::string& name, const Value& value) {
    Kernel::RegistryValue stored;
    if (isString(value.type)) {
        std::string text(value.data.begin(), value.data.end());
        text.resize(std::strlen(text.c_str())); // the terminator and anything after it
        stored = Kernel::RegistryValue::string(text);
        stored.type = value.type;
    } else {
        stored.type = value.type;
        stored.data = value.data;
    }
    bool keyFound = true;
    NTSTATUS status = storeOf(hive).update([&](Kernel::RegistryData& data) {
        if (!data.keyExists(path) && !path.empty()) {
            keyFound = false;
            return;
        }
        data.setValue(path, name, stored);
    });
    return keyFound ? errorOf(status) : WinError::FileNotFound;
}

uint32_t deleteValue(Hive hive, const std::string& path, const std::string& name) {
    bool found = false;
    NTSTATUS status = storeOf(hive).update(
        [&](Kernel::RegistryData& data) { found = data.deleteValue(path, name); });
    if (!NT_SUCCESS(status)) {
        return errorOf(status);
    }
    return found ? WinError::Success : WinError::FileNotFound;
}

uint32_t deleteKey(Hive hive, const std::string& path) {
    uint32_t result = WinError::Success;
    NTSTATUS status = storeOf(hive).update([&](Kernel::RegistryData& data) {
        if (path.empty() || !data.keyExists(path)) {
            result = WinError::FileNotFound;
        } else if (!data.subkeys(path).empty()) {
            result = WinError::AccessDenied;
        } else {
            data.deleteKey(path);
        }
    });
    return NT_SUCCESS(status) ? result : errorOf(status);
}

} // namespace Win32Registry
