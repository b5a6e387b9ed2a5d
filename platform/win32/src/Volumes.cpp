// Volumes, drive letters and the formatter, served by the host's disk system.
#include "win32/Volumes.h"

#include "HostClient.h"
#include "win32/Errors.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/statvfs.h>

using HostProtocol::Op;
using namespace Win32Client;

namespace {

// Joins surrogate pairs before encoding: D83D DE00 becomes 0x1F600, written as F0 9F 98 80. A
// surrogate without its partner is encoded on its own as a three-byte value.
std::string toUtf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The lead byte sets how many continuation bytes follow, and each continuation byte adds its low 6
// bits. For example, C3 A9 gives 0x03 << 6 | 0x29 = 0xE9. Values above 0xFFFF become a surrogate
// pair. A sequence cut short at the end stops at the end of the text.
std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < text.size(); ++k) {
            c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += static_cast<size_t>(extra) + 1;
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// "X:", "X:\", "x:\" or "\\.\X:" -> 'X'; 0 for anything else.
char letterOf(std::string_view root) {
    // The four-character device prefixes are stripped, so "\\.\c:" gives 'C'. A trailing part
    // other than a single backslash, such as "C:\x", is rejected.
    if (root.rfind("\\\\.\\", 0) == 0 || root.rfind("\\\\?\\", 0) == 0) {
        root.remove_prefix(4);
    }
    if (root.size() < 2 || root[1] != ':' || (root.size() > 2 && root.substr(2) != "\\")) {
        return 0;
    }
    char c = root[0];
    if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
    }
    return c >= 'A' && c <= 'Z' ? c : 0;
}

// Null becomes the empty string, which letterOf rejects.
std::string narrow(LPCWSTR text) {
    if (!text) {
        return {};
    }
    std::u16string_view view(text);
    return toUtf8(view);
}

// The shared path for operations addressed by drive letter. A bad root fails with
// ERROR_INVALID_NAME without calling the host. The letter and arg1 go in the args, name and data
// go as payload, and out lets callers read the reply.
bool letterCall(Op op, LPCSTR root, std::string_view name = {}, std::string_view data = {},
                uint64_t arg1 = 0, Response* out = nullptr) {
    char letter = root ? letterOf(root) : 0;
    if (!letter) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    auto request = makeRequest(op);
    HostProtocol::putArgs(request, HostProtocol::LetterArgs{static_cast<uint8_t>(letter), arg1});
    Response local;
    return callAndSetError(request, out ? *out : local, name, data);
}

// The folder holding one subfolder per drive letter; the environment variable overrides the
// default.
std::string drivesDir() {
    const char* dir = std::getenv("QUORLIN_DRIVES_DIR");
    return dir && *dir ? dir : "/media/quorlin";
}

// A null buffer means the caller doesn't want the text, so this succeeds. size counts the NUL:
// "abc" needs 4. If the text is too long, nothing is written and ERROR_MORE_DATA is set.
bool copyOut(const std::string& text, LPSTR out, DWORD size) {
    if (!out) {
        return true;
    }
    if (text.size() + 1 > size) {
        SetLastError(ERROR_MORE_DATA);
        return false;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// Here size counts WCHARs after the conversion, not UTF-8 bytes.
bool copyOut(const std::string& text, LPWSTR out, DWORD size) {
    if (!out) {
        return true;
    }
    std::u16string wide = toUtf16(text);
    if (wide.size() + 1 > size) {
        SetLastError(ERROR_MORE_DATA);
        return false;
    }
    std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    return true;
}

// The reply payload is "label\0filesystem". values[0] is the serial number, and a nonzero
// values[1] marks the volume read-only. The component length is always reported as 255.
template <typename Char>
BOOL volumeInformation(LPCSTR root, Char* volumeName, DWORD volumeNameSize, LPDWORD serialNumber,
                       LPDWORD maxComponentLength, LPDWORD fileSystemFlags, Char* fileSystemName,
                       DWORD fileSystemNameSize) {
    Response response;
    if (!letterCall(Op::VolumeInfo, root, {}, {}, 0, &response)) {
        return FALSE;
    }
    // The label runs up to the first NUL. Without a NUL the whole payload is the label and the
    // file system is empty.
    std::string label = response.data.substr(0, response.data.find('\0'));
    std::string fileSystem;
    if (size_t nul = response.data.find('\0'); nul != std::string::npos) {
        fileSystem = response.data.substr(nul + 1);
    }
    if (serialNumber) {
        *serialNumber = static_cast<DWORD>(response.reply.values[0]);
    }
    if (maxComponentLength) {
        *maxComponentLength = 255;
    }
    if (fileSystemFlags) {
        *fileSystemFlags =
            fileSystem == "FAT" || fileSystem == "FAT32"
                ? FILE_CASE_PRESERVED_NAMES
                : FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
        if (response.reply.values[1] != 0) {
            *fileSystemFlags |= FILE_READ_ONLY_VOLUME;
        }
    }
    // The volume name is copied first; if its buffer is too small, the file system name is not
    // written.
    if (!copyOut(label, volumeName, volumeNameSize) ||
        !copyOut(fileSystem, fileSystemName, fileSystemNameSize)) {
        return FALSE;
    }
    // Success clears the last error explicitly.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// The formatter's library: "fmifs.dll" is the one system library of the table.
struct HINSTANCE_Table {
    int unused;
};
// Only its address matters: it serves as the HMODULE that LoadLibraryA hands out and that
// GetProcAddress and FreeLibrary compare against.
HINSTANCE_Table fmifsModule;

// Starts a format job on the host and relays its events to the callback until an event marks
// itself last, then closes the job.
void formatEx(LPWSTR driveRoot, DWORD, LPWSTR format, LPWSTR label, BOOL quickFormat, DWORD,
              PFMIFSCALLBACK callback) {
    std::string root = narrow(driveRoot);
    BOOLEAN failed = FALSE;
    Response response;
    bool started = letterCall(Op::StartFormat, root.c_str(), narrow(format), narrow(label),
                              quickFormat ? 1 : 0, &response);
    // A failed start is reported to the callback as FMIFS_DONE with FALSE.
    if (!started) {
        if (callback) {
            callback(FMIFS_DONE, 0, &failed);
        }
        return;
    }
    uint64_t job = response.reply.handle;
    // Polls in 1000 ms waits; a timeout just polls again.
    for (;;) {
        auto next = makeRequest(Op::NextFormatEvent, job);
        HostProtocol::putArgs(next, HostProtocol::ValueArgs{1000});
        Response event = call(next);
        if (event.reply.status == 0) {
            if (event.reply.error == ERROR_TIMEOUT) {
                continue;
            }
            if (callback) {
                callback(FMIFS_DONE, 0, &failed); // the host went away
            }
            break;
        }
        // values[0] is the command and values[1] its argument: a percent for FMIFS_PROGRESS, a
        // success flag for FMIFS_DONE. A nonzero values[2] marks the last event. For example,
        // {PROGRESS, 40, 0} passes 40 on; {DONE, 1, 1} passes TRUE and ends the loop.
        auto command = static_cast<CALLBACKCOMMAND>(event.reply.values[0]);
        DWORD percent = static_cast<DWORD>(event.reply.values[1]);
        BOOLEAN ok = event.reply.values[1] ? TRUE : FALSE;
        if (callback) {
            if (command == FMIFS_PROGRESS) {
                callback(command, 0, &percent);
            } else if (command == FMIFS_DONE) {
                callback(command, 0, &ok);
            } else {
                callback(command, 0, nullptr);
            }
        }
        if (event.reply.values[2]) {
            break;
        }
    }
    // The job handle is closed on every path that started a job; the result is not checked.
    call(makeRequest(Op::CloseHandle, job));
}

// Turning compression off reports success; turning it on fails.
BOOLEAN enableVolumeCompression(LPWSTR, BOOLEAN enable) {
    return enable ? FALSE : TRUE; // none of our file systems compresses
}

} // namespace

BOOL DefineDosDeviceA(DWORD flags, LPCSTR deviceName, LPCSTR targetPath) {
    // Removing a definition needs no target; defining one does.
    if ((flags & DDD_REMOVE_DEFINITION) == 0 && !targetPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The device name must be a drive letter. The target goes as the name payload and the flags as
    // arg1.
    return letterCall(Op::DefineDosDevice, deviceName, targetPath ? targetPath : "", {}, flags)
               ? TRUE
               : FALSE;
}

BOOL SetVolumeMountPointA(LPCSTR mountPoint, LPCSTR volumeName) {
    return volumeName && letterCall(Op::SetMountPoint, mountPoint, volumeName) ? TRUE : FALSE;
}

BOOL SetVolumeMountPointW(LPCWSTR mountPoint, LPCWSTR volumeName) {
    // The wide forms convert to UTF-8 and reuse the ANSI functions; a null string becomes empty.
    std::string point = narrow(mountPoint), volume = narrow(volumeName);
    return SetVolumeMountPointA(point.c_str(), volume.c_str());
}

BOOL DeleteVolumeMountPointA(LPCSTR mountPoint) {
    return letterCall(Op::DeleteMountPoint, mountPoint) ? TRUE : FALSE;
}

BOOL GetVolumeNameForVolumeMountPointA(LPCSTR mountPoint, LPSTR volumeName, DWORD size) {
    Response response;
    if (!letterCall(Op::GetVolumeName, mountPoint, {}, {}, 0, &response)) {
        return FALSE;
    }
    return copyOut(response.data, volumeName, size) ? TRUE : FALSE;
}

DWORD GetLogicalDrives() {
    Response response;
    if (!callAndSetError(makeRequest(Op::LogicalDrives), response)) {
        return 0;
    }
    // A bit mask: bit 0 is A and bit 2 is C, so 0x4 means only C: is present.
    return static_cast<DWORD>(response.reply.values[0]);
}

BOOL GetVolumeOwner(LPCSTR volume, DWORD* ownerUid) {
    if (!volume || !ownerUid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string name = volume;
    // Anything starting with a letter and a colon is cut to an uppercase "X:", so "c:\foo" becomes
    // "C:". Other names are sent as given.
    if (name.size() >= 2 && name[1] == ':') {
        name = std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])))) + ":";
    }
    Response response;
    if (!callAndSetError(makeRequest(Op::VolumeOwner), response, name)) {
        return FALSE;
    }
    *ownerUid = static_cast<DWORD>(response.reply.values[0]);
    return TRUE;
}

UINT GetDriveTypeA(LPCSTR root) {
    char letter = root ? letterOf(root) : 0;
    if (!letter) {
        return DRIVE_NO_ROOT_DIR;
    }
    // Every present letter is reported as fixed. For example, "d:\" with mask 0x8 gives
    // DRIVE_FIXED.
    return GetLogicalDrives() & (1u << (letter - 'A')) ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
}

UINT GetDriveTypeW(LPCWSTR root) {
    std::string text = narrow(root);
    return GetDriveTypeA(text.c_str());
}

BOOL GetVolumeInformationA(LPCSTR root, LPSTR volumeName, DWORD volumeNameSize,
                           LPDWORD serialNumber, LPDWORD maxComponentLength,
                           LPDWORD fileSystemFlags, LPSTR fileSystemName,
                           DWORD fileSystemNameSize) {
    return volumeInformation(root, volumeName, volumeNameSize, serialNumber, maxComponentLength,
                             fileSystemFlags, fileSystemName, fileSystemNameSize);
}

BOOL GetVolumeInformationW(LPCWSTR root, LPWSTR volumeName, DWORD volumeNameSize,
                           LPDWORD serialNumber, LPDWORD maxComponentLength,
                           LPDWORD fileSystemFlags, LPWSTR fileSystemName,
                           DWORD fileSystemNameSize) {
    std::string text = narrow(root);
    return volumeInformation(text.c_str(), volumeName, volumeNameSize, serialNumber,
                             maxComponentLength, fileSystemFlags, fileSystemName,
                             fileSystemNameSize);
}

BOOL SetVolumeLabelA(LPCSTR root, LPCSTR label) {
    return letterCall(Op::SetVolumeLabel, root, label ? label : "") ? TRUE : FALSE;
}

BOOL SetVolumeLabelW(LPCWSTR root, LPCWSTR label) {
    std::string r = narrow(root), l = narrow(label);
    return SetVolumeLabelA(r.c_str(), l.c_str());
}

namespace {

// The file system at a drive letter's folder (or at a plain path); false with the error set
// when the letter has no disk or the path none.
bool statRoot(LPCSTR root, struct statvfs& st) {
    // A drive letter maps to the drives folder plus the letter, for example /media/quorlin/C. A
    // letter that is missing from the mask or fails statvfs gives ERROR_NOT_READY; a plain path
    // that fails gives ERROR_PATH_NOT_FOUND.
    char letter = root ? letterOf(root) : 0;
    std::string path = letter ? drivesDir() + "/" + letter : (root ? root : "");
    if (path.empty() || (letter && !(GetLogicalDrives() & (1u << (letter - 'A')))) ||
        ::statvfs(path.c_str(), &st) != 0) {
        SetLastError(letter ? ERROR_NOT_READY : ERROR_PATH_NOT_FOUND);
        return false;
    }
    return true;
}

} // namespace

BOOL GetDiskFreeSpaceExA(LPCSTR root, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree) {
    struct statvfs st;
    if (!statRoot(root, st)) {
        return FALSE;
    }
    if (freeToCaller) {
        // Block counts are widened to 64 bits before multiplying by the fragment size.
        freeToCaller->QuadPart = uint64_t(st.f_bavail) * st.f_frsize;
    }
    if (total) {
        total->QuadPart = uint64_t(st.f_blocks) * st.f_frsize;
    }
    if (totalFree) {
        totalFree->QuadPart = uint64_t(st.f_bfree) * st.f_frsize;
    }
    return TRUE;
}

BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters) {
    struct statvfs st;
    if (!statRoot(root, st)) {
        return FALSE;
    }
    // Sectors are always 512 bytes. A cluster is one fragment: f_frsize 4096 gives 8 sectors per
    // cluster, and never fewer than 1. Cluster counts are capped at 0xFFFFFFFF.
    DWORD sector = 512;
    DWORD perCluster = static_cast<DWORD>(std::max<unsigned long>(st.f_frsize / sector, 1));
    if (sectorsPerCluster) {
        *sectorsPerCluster = perCluster;
    }
    if (bytesPerSector) {
        *bytesPerSector = sector;
    }
    if (freeClusters) {
        *freeClusters = static_cast<DWORD>(std::min<uint64_t>(st.f_bavail, 0xFFFFFFFF));
    }
    if (totalClusters) {
        *totalClusters = static_cast<DWORD>(std::min<uint64_t>(st.f_blocks, 0xFFFFFFFF));
    }
    return TRUE;
}

HMODULE LoadLibraryA(LPCSTR name) {
    // Only fmifs.dll is known, matched without regard to case.
    if (name && strcasecmp(name, "fmifs.dll") == 0) {
        return reinterpret_cast<HMODULE>(&fmifsModule);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    // The two entry points are matched by exact, case-sensitive name.
    if (module == reinterpret_cast<HMODULE>(&fmifsModule) && procName) {
        if (std::strcmp(procName, "FormatEx") == 0) {
            return reinterpret_cast<FARPROC>(&formatEx);
        }
        if (std::strcmp(procName, "EnableVolumeCompression") == 0) {
            return reinterpret_cast<FARPROC>(&enableVolumeCompression);
        }
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
    // There is nothing to release; only the fmifs handle is accepted.
    return module == reinterpret_cast<HMODULE>(&fmifsModule) ? TRUE : FALSE;
}
