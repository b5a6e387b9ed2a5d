/*
 * Builds argument vectors for the mkfs, label and label-reading tools and runs them through
 * runProgram, so a label never passes through a shell. Labels are checked by validLabel before any
 * tool runs. A failed mkfs reports its exit status with the last non-empty line of its output.
 */
#include "disks/FsTools.h"

#include "Subprocess.h"

#include <cstring>
#include <vector>

namespace Host::Disks {

bool validLabel(FsKind kind, const std::string& label) {
    // The limit counts bytes: NTFS 128, ext4 16, and 11 for every other kind, FAT included.
    size_t limit = kind == FsKind::Ntfs ? 128 : kind == FsKind::Ext4 ? 16 : 11;
    if (label.size() > limit) {
        return false;
    }
    for (unsigned char c : label) {
        if (c < 0x20 || c >= 0x7F || std::strchr("\"*/:<>?\\|", c)) {
            return false;
        }
    }
    // A label starting with '-' is its own argument to the tools and could be taken as an option.
    return label.empty() || label[0] != '-';
}

bool makeFileSystem(const std::string& format, const std::string& image, uint64_t size,
                    const std::string& label, uid_t owner, gid_t group, std::string& error) {
    std::vector<std::string> argv;
    // The kind serves only label checking: "FAT" and any unknown format get FAT limits, and
    // unknown ones are still refused below.
    FsKind kind = format == "NTFS"    ? FsKind::Ntfs
                  : format == "EXT4"  ? FsKind::Ext4
                  : format == "FAT32" ? FsKind::Fat32
                                      : FsKind::Fat16;
    if (!validLabel(kind, label)) {
        error = "invalid label";
        return false;
    }
    if (format == "FAT" || format == "FAT32") {
        // For example, an 8 MiB volume gets FAT12 and a 100 MiB one FAT16; FAT32 is used only when
        // asked for.
        std::string bits = format == "FAT32" ? "32" : size < (16u << 20) ? "12" : "16";
        argv = {"mkfs.fat", "-F", bits, "-S", "512"};
        if (format == "FAT32" && size >= (256ull << 20)) {
            // 32 KiB clusters: a FAT tool writes a cluster and its table entries at a time, so
            // larger clusters cut its writes to the volume eightfold against the default.
            argv.insert(argv.end(), {"-s", "64"});
        }
        if (!label.empty()) {
            argv.insert(argv.end(), {"-n", label});
        }
        argv.push_back(image);
    } else if (format == "NTFS") {
        // Fast: the zero pass before it has cleared the volume.
        argv = {"mkntfs", "-F", "-f", "-q", "-s", "512"};
        if (!label.empty()) {
            argv.insert(argv.end(), {"-L", label});
        }
        argv.push_back(image);
    } else if (format == "EXT4") {
        // root_owner hands the new root to the disk's owner; lazy_itable_init=0 writes the inode
        // tables now rather than in the background, and nodiscard skips discarding the volume.
        argv = {"mkfs.ext4", "-F", "-q", "-E",
                "root_owner=" + std::to_string(owner) + ":" + std::to_string(group) +
                    ",lazy_itable_init=0,nodiscard"};
        if (!label.empty()) {
            argv.insert(argv.end(), {"-L", label});
        }
        argv.push_back(image);
    } else {
        error = "unknown file system " + format;
        return false;
    }
    std::string output;
    int status = runProgram(argv, &output);
    if (status != 0) {
        // Trailing newlines and spaces go first, so that "a\nb\n" leaves "a\nb" and the last line
        // reported is "b".
        while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) {
            output.pop_back();
        }
        size_t lineStart = output.rfind('\n');
        error = argv[0] + " exited with " + std::to_string(status) + ": " +
                (lineStart == std::string::npos ? output : output.substr(lineStart + 1));
        return false;
    }
    return true;
}

bool setLabel(FsKind kind, const std::string& image, const std::string& label) {
    if (!validLabel(kind, label)) {
        return false;
    }
    switch (kind) {
    case FsKind::Fat12:
    case FsKind::Fat16:
    case FsKind::Fat32:
        // An empty label is removed with -r rather than written as an empty string.
        return label.empty() ? runProgram({"fatlabel", "-r", image}) == 0
                             : runProgram({"fatlabel", image, label}) == 0;
    case FsKind::Ntfs:
        return runProgram({"ntfslabel", "-f", image, label}) == 0;
    case FsKind::Ext4:
        return runProgram({"e2label", image, label}) == 0;
    default:
        return false;
    }
}

// An empty string when ntfslabel fails; trailing CR and LF are stripped from what it prints.
std::string ntfsLabel(const std::string& image) {
    std::string output;
    if (runProgram({"ntfslabel", "-f", image}, &output) != 0) {
        return {};
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
        output.pop_back();
    }
    return output;
}

} // namespace Host::Disks
