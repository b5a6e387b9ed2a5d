// A container's header and key slots, opened with a password as quorlin mount, info and the
// properties dialog open them. The first byte says how the rest is used:
//   bit 0: the next 512 bytes are the header in the clear, and the slots set in bits 1..5 are
//          sealed with the password by the harness (so the bytes behind the checksum are
//          chosen); otherwise they are the header as stored;
//   bit 6: the empty password (the default sealing password stands in);
// then 16 bits: the data area behind the header in 512-byte units (a sparse file).
#include "ContainerProperties.h"
#include "HeaderOperations.h"

#include "support/ContainerFiles.h"
#include "support/FuzzInput.h"
#include "support/Scratch.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr char Password[] = "fuzz container password";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace PelkContainers;
    Fuzz::prepareContainerCalls();
    static const std::string path = Fuzz::scratchFile("header.qvc");

    Fuzz::Input in(data, size);
    const uint8_t mode = in.byte();
    const char* password = mode & 0x40 ? "" : Password;
    std::string header = in.bytes(Qvc::HeaderSize);
    if (mode & 1)
        header = Fuzz::sealedHeader(header, (mode >> 1) & 0x1F, password);
    const uint64_t areaUnits = in.number<uint16_t>();
    if (!Fuzz::writeFile(path, header) ||
        ::truncate(path.c_str(), static_cast<off_t>(header.size() + areaUnits * 512)) != 0)
        std::abort();

    {
        tHeaderImage image;
        if (openAnySlot(password, image, path)) {
            if (!image.validIndex())
                std::abort();
            (void)image.slot().dataOffset;
        }
    }
    {
        tHeaderImage stored;
        if (readHeader(path, stored)) {
            const int free = findFreeSlot(stored);
            if (free < -1 || free >= Qvc::SlotCount)
                std::abort();
        }
    }
    {
        // No system runs here: the mount stops at the driver, after every check of the slot.
        tHeaderImage image;
        (void)mountAnySlot(password, image, path, true, 0);
    }
    {
        CContainerProperties properties;
        if (properties.open(path, password) == CContainerProperties::tOpenResult::Opened) {
            const auto items = properties.letterItems();
            const int item = properties.letterItem();
            if (item < 0 || static_cast<size_t>(item) >= items.size())
                std::abort(); // the letter list must hold the slot's letter
            (void)properties.selectedCipher();
        }
    }
    return 0;
}
