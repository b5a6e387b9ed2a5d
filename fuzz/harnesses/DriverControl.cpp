// The driver's requests, sent through the kernel layer's request path in process, as the host
// passes a client's DeviceIoControl on. Per run the driver is loaded through its entry, gets
// up to 16 requests, and is unloaded; what it leaves behind (pool blocks, threads) is a fault.
//
// Each request: a target byte (below 0xF0: the control device and one of its codes, else a
// volume device 0..7 and a code from the input), a 16-bit input length, the record's bytes,
// a 16-bit output length. Records lie against a page without access, so a read past their end
// fails as it would for a client. The 32-bit pointer fields of the records are not taken as
// given (they would name this process's own memory): each one's value picks null, the
// inaccessible page, or a spot in a text area (fuzzed texts for passwords and the recode
// buffer; for the path, the volume's own file or a missing one). RAM volumes stay at 16 MiB.
#include "DriverEntry.h"

#include "kernel/Kernel.h"
#include "shared/VDiskRecords.h"

#include "support/FuzzInput.h"
#include "support/Scratch.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/mman.h>

namespace {

using namespace VDisk;

const std::u16string RegistryPath =
    u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services\\PelkDrive";
constexpr size_t Page = 4096;
constexpr size_t RecordArea = 2 * Page; // records, then a page without access
constexpr size_t TextArea = 4 * Page;   // texts and recode buffers, then the same

// Memory below 4 GiB (the records' pointer fields are 32 bits) with an inaccessible page behind.
struct LowArena {
    uint8_t* base = nullptr;
    size_t size = 0;
    explicit LowArena(size_t bytes) : size(bytes) {
        void* p = ::mmap(nullptr, bytes + Page, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
        if (p == MAP_FAILED || ::mprotect(static_cast<uint8_t*>(p) + bytes, Page, PROT_NONE) != 0)
            std::abort();
        base = static_cast<uint8_t*>(p);
    }
    uint8_t* end() const { return base + size; }
    uint32_t address(const void* p) const {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
    }
};

struct Setup {
    LowArena records{RecordArea};
    LowArena texts{TextArea};
    std::string container;
    std::string missing;
};

Setup& setup() {
    static Setup* made = [] {
        auto* s = new Setup;
        Kernel::setStateDirectory(Fuzz::scratchDir());
        s->container = Fuzz::scratchFile("volume.qvc");
        s->missing = Fuzz::scratchFile("no-such-volume.qvc");
        if (!Fuzz::writeFile(s->container, std::string(256 * 1024, '\0')))
            std::abort();
        return s;
    }();
    return *made;
}

constexpr uint32_t ControlCodes[] = {
    IOCTL_VDISK_RESERVE,      IOCTL_VDISK_UNMOUNT,        IOCTL_VDISK_MOUNT,
    IOCTL_VDISK_QUERY,        IOCTL_VDISK_BEGIN_RECODE,   IOCTL_VDISK_END_RECODE,
    IOCTL_VDISK_RECODE_BUFFER, IOCTL_VDISK_CLAIM_UNMOUNT, IOCTL_VDISK_TAKE_UNMOUNT_CLAIM,
};

// The texts: [0, 2048) fuzzed text, then the two paths, NUL-terminated.
struct Texts {
    uint32_t fuzzed, fuzzedLength, container, missing;
};

Texts placeTexts(Setup& s, const std::string& fuzzed) {
    uint8_t* at = s.texts.base;
    std::memset(at, 0, s.texts.size);
    const size_t n = std::min<size_t>(fuzzed.size(), 2048);
    std::memcpy(at, fuzzed.data(), n);
    std::memcpy(at + 2048, s.container.c_str(), s.container.size() + 1);
    std::memcpy(at + 3072, s.missing.c_str(), s.missing.size() + 1);
    // The rest of the area, up to the inaccessible page: recode buffers.
    return {s.texts.address(at), static_cast<uint32_t>(n), s.texts.address(at + 2048),
            s.texts.address(at + 3072)};
}

uint32_t pickPointer(uint32_t value, const Setup& s, const Texts& texts, bool path) {
    const uint32_t pick = value & 3, offset = value >> 2;
    switch (pick) {
    case 0:
        return 0;
    case 1:
        return s.texts.address(s.texts.end()) + (offset & 0xFFF); // no access there
    case 2:
        return path ? texts.container : texts.fuzzed;
    default:
        if (path)
            return texts.missing;
        // Anywhere in the area: a buffer that runs into the page without access.
        return s.texts.address(s.texts.base) + offset % static_cast<uint32_t>(s.texts.size);
    }
}

void patchPointer(uint8_t* record, size_t length, size_t offset, const Setup& s,
                  const Texts& texts, bool path) {
    if (offset + 4 > length)
        return;
    uint32_t value;
    std::memcpy(&value, record + offset, 4);
    value = pickPointer(value, s, texts, path);
    std::memcpy(record + offset, &value, 4);
}

void patchRecord(uint32_t code, uint8_t* record, size_t length, const Setup& s,
                 const Texts& texts) {
    if (code == IOCTL_VDISK_MOUNT) {
        // A RAM volume takes its whole size from memory at mount: a client may ask for gigabytes,
        // which is its right, not a fault; the harness keeps such volumes small.
        if (length >= sizeof(VDiskMount)) {
            uint32_t kind;
            uint64_t size;
            std::memcpy(&kind, record + offsetof(VDiskMount, storeKind), sizeof kind);
            std::memcpy(&size, record + offsetof(VDiskMount, dataSize), sizeof size);
            if (kind != StoreKindFile && (size & 0xFFFFFFFFull) > (16u << 20))
                size = (size & ~0xFFFFFFFFull) | (size & 0xFFFFFF);
            std::memcpy(record + offsetof(VDiskMount, dataSize), &size, sizeof size);
        }
        patchPointer(record, length, offsetof(VDiskMount, path), s, texts, true);
        patchPointer(record, length, offsetof(VDiskMount, password), s, texts, false);
    } else if (code == IOCTL_VDISK_BEGIN_RECODE) {
        patchPointer(record, length, offsetof(VDiskRecodeKeys, fromPassword), s, texts, false);
        patchPointer(record, length, offsetof(VDiskRecodeKeys, toPassword), s, texts, false);
    } else if (code == IOCTL_VDISK_RECODE_BUFFER) {
        patchPointer(record, length, offsetof(VDiskRecodeBuffer, buffer), s, texts, false);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup& s = setup();
    Fuzz::Input in(data, size);
    const Texts texts = placeTexts(s, in.piece());

    DRIVER_OBJECT* driver = nullptr;
    if (Kernel::loadDriver(&DriverEntry, RegistryPath, &driver) != STATUS_SUCCESS)
        std::abort();
    {
        const Kernel::CallerContext caller = Kernel::CallerContext::self();
        Kernel::FileHandle control;
        if (Kernel::openDevice(u"\\\\.\\PelkDriveControl0", caller, control) != STATUS_SUCCESS)
            std::abort();
        std::array<std::unique_ptr<Kernel::FileHandle>, VolumeCount> volumes;

        for (int count = 0; !in.empty() && count < 16; ++count) {
            const uint8_t target = in.byte();
            const bool onVolume = target >= 0xF0;
            const uint32_t code =
                onVolume ? in.number<uint32_t>() : ControlCodes[target % std::size(ControlCodes)];
            const size_t inLength = std::min<size_t>(in.number<uint16_t>() % 2048, Page);
            const size_t outLength = std::min<size_t>(in.number<uint16_t>() % 2048, Page);
            // Input against the inaccessible page; output in the page before it.
            uint8_t* record = s.records.end() - inLength;
            uint8_t* output = s.records.base + Page - outLength;
            std::memset(s.records.base, 0, s.records.size);
            const std::string bytes = in.bytes(inLength);
            std::memcpy(record, bytes.data(), bytes.size());
            patchRecord(code, record, inLength, s, texts);

            Kernel::FileHandle* handle = &control;
            if (onVolume) {
                auto& volume = volumes[target % VolumeCount];
                if (!volume) {
                    volume = std::make_unique<Kernel::FileHandle>();
                    const std::u16string name =
                        u"\\\\.\\PelkDriveVolume" + Kernel::toUtf16(std::to_string(target % 8));
                    if (Kernel::openDevice(name, caller, *volume) != STATUS_SUCCESS) {
                        volume.reset();
                        continue;
                    }
                }
                handle = volume.get();
            }
            uint32_t information = 0;
            (void)Kernel::sendRequest(
                *handle,
                Kernel::Request::deviceControl(code, inLength ? record : nullptr,
                                               static_cast<ULONG>(inLength),
                                               outLength ? output : nullptr,
                                               static_cast<ULONG>(outLength)),
                &information);
        }
    }
    if (Kernel::unloadDriver(driver) != STATUS_SUCCESS)
        std::abort();
    if (Kernel::PoolStats::outstandingTotal() != 0 || Kernel::liveSystemThreads() != 0)
        std::abort(); // the driver left memory or a thread behind
    return 0;
}
