// The mount manager's side of a volume's arrival: its stable \\??\\Volume{...} name, reported
// back to it, and the drive letter it suggests when that letter is free.
#include "disks/DiskSystem.h"

#include "Log.h"
#include "host/ErrorCodes.h"
#include "kernel/ControlCodes.h"
#include "kernel/Status.h"
#include "kernel/Strings.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace Host::Disks {

namespace {

std::u16string letterLink(char letter) {
    return std::u16string(u"\\??\\") + char16_t(letter) + u":";
}

// The volume's stable name, derived from its unique id: the same volume gets the same name
// whenever it arrives, in this host and the next.
std::u16string volumeLinkFor(const std::vector<uint8_t>& uniqueId) {
    uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
    for (uint8_t byte : uniqueId) {
        a = (a ^ byte) * 0x100000001b3ull;
        b = (b ^ byte ^ 0x5a) * 0x100000001b3ull;
        b ^= b >> 29;
    }
    char text[64];
    std::snprintf(text, sizeof(text), "\\??\\Volume{%08x-%04x-%04x-%04x-%012llx}",
                  uint32_t(a >> 32), uint32_t(a >> 16) & 0xFFFF, (uint32_t(a) & 0x0FFF) | 0x4000,
                  (uint32_t(b >> 48) & 0x3FFF) | 0x8000,
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return Kernel::toUtf16(text);
}

// A mount-manager answer with a 16-bit length at `lengthOffset` and the bytes after it.
NTSTATUS queryVariable(Kernel::FileHandle& handle, uint32_t code, size_t lengthOffset,
                       std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out(1024);
    uint32_t returned = 0;
    NTSTATUS status =
        Kernel::sendRequest(handle,
                            Kernel::Request::deviceControl(code, nullptr, 0, out.data(),
                                                           static_cast<uint32_t>(out.size())),
                            &returned);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    uint16_t length = 0;
    std::memcpy(&length, out.data() + lengthOffset, 2);
    size_t start = lengthOffset + 2; // the suggested link's name sits at 4, after its length
    if (start + length > out.size()) {
        return STATUS_BUFFER_OVERFLOW;
    }
    bytes.assign(out.begin() + static_cast<long>(start),
                 out.begin() + static_cast<long>(start + length));
    return STATUS_SUCCESS;
}

std::u16string wideOf(const std::vector<uint8_t>& bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    return text;
}

void reportLink(Kernel::FileHandle& handle, const std::u16string& link) {
    std::vector<uint8_t> in(2 + link.size() * 2);
    uint16_t length = static_cast<uint16_t>(link.size() * 2);
    std::memcpy(in.data(), &length, 2);
    std::memcpy(in.data() + 2, link.data(), link.size() * 2);
    uint32_t returned = 0;
    Kernel::sendRequest(handle,
                        Kernel::Request::deviceControl(Disk::IOCTL_MOUNTDEV_LINK_CREATED, in.data(),
                                                       static_cast<uint32_t>(in.size()), nullptr,
                                                       0),
                        &returned);
}

} // namespace

NTSTATUS DiskSystem::volumeArrived(const std::u16string& deviceName) {
    refreshVolumes();
    Kernel::FileHandle handle;
    NTSTATUS status = Kernel::openDevice(deviceName, Kernel::CallerContext::self(), handle);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    std::vector<uint8_t> uniqueId, name, suggested;
    status = queryVariable(handle, Disk::IOCTL_MOUNTDEV_QUERY_UNIQUE_ID, 0, uniqueId);
    if (NT_SUCCESS(status)) {
        status = queryVariable(handle, Disk::IOCTL_MOUNTDEV_QUERY_DEVICE_NAME, 0, name);
    }
    if (!NT_SUCCESS(status)) {
        return status;
    }
    std::u16string realName = wideOf(name);
    DEVICE_OBJECT* device = handle.device();
    std::u16string suggestedLink;
    if (NT_SUCCESS(
            queryVariable(handle, Disk::IOCTL_MOUNTDEV_QUERY_SUGGESTED_LINK_NAME, 2, suggested))) {
        suggestedLink = wideOf(suggested);
    }
    std::lock_guard lock(m_lock);
    if (!m_volumeNames.count(realName)) {
        std::u16string link = volumeLinkFor(uniqueId);
        deleteLink(link); // a stale one of an earlier device
        if (!createLink(link, realName)) {
            return STATUS_OBJECT_NAME_COLLISION;
        }
        m_volumeNames[realName] = link;
        reportLink(handle, link); // once: the volume's first link is its name
        logLine("volume %s arrived as %s", Kernel::toUtf8(realName).c_str(),
                Kernel::toUtf8(link).c_str());
    }
    // "\DosDevices\X:": honoured when the letter is free.
    const std::u16string prefix = u"\\DosDevices\\";
    if (suggestedLink.size() == prefix.size() + 2 &&
        Kernel::equalsIgnoreCase(suggestedLink.substr(0, prefix.size()), prefix) &&
        suggestedLink.back() == u':') {
        char letter = static_cast<char>(suggestedLink[prefix.size()]);
        if (letter >= 'a' && letter <= 'z') {
            letter = static_cast<char>(letter - 'a' + 'A');
        }
        if (letter >= 'A' && letter <= 'Z' && !m_letters.count(letter) &&
            m_volumes.lengthOf(device)) {
            ClientIdentity system;
            if (assignLocked(letter, device, realName, system) == WinError::Success) {
                reportLink(handle, letterLink(letter));
            }
        }
    }
    return STATUS_SUCCESS;
}

} // namespace Host::Disks
