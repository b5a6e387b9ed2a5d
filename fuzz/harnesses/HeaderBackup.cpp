// Header backup files, restored over a container (quorlin restore-header, the wizard). The
// first byte says how the rest is used:
//   bit 0: the rest is a header in the clear; the harness seals its slot 0 with the password
//          (when bit 1 is set) and the whole of it with the header-file password, as a backup
//          is written; otherwise the rest is the backup file as it lies on disk;
//   bit 2: restore by force (the checks a user may overrule are skipped).
// The container is a real one made by our own code, put back before every run.
#include "HeaderBackup.h"
#include "HeaderFilePassword.h"
#include "HeaderOperations.h"

#include "DriveControlAccess.h"
#include "shared/CipherIds.h"

#include "support/ContainerFiles.h"
#include "support/FuzzInput.h"
#include "support/Scratch.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr char Password[] = "fuzz backup password";
constexpr uint64_t AreaBytes = 64 * 1024;

// The container's own first 512 bytes, to put back before each run.
const std::string& pristineHeader(const std::string& container) {
    static const std::string header = [&] {
        using namespace PelkContainers;
        tHeaderImage image;
        image.slot().dataSize = AreaBytes;
        image.slot().cipherId = CipherIds::Aes256;
        if (!createStorage(image, container, Password, nullptr))
            std::abort();
        return Fuzz::readFile(container).substr(0, Qvc::HeaderSize);
    }();
    return header;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace PelkContainers;
    Fuzz::prepareContainerCalls();
    static const std::string container = Fuzz::scratchFile("restore.qvc");
    static const std::string backup = Fuzz::scratchFile("backup.hdr");
    const std::string& pristine = pristineHeader(container);

    Fuzz::Input in(data, size);
    const uint8_t mode = in.byte();
    const bool force = mode & 4;
    std::string file;
    if (mode & 1) {
        file = Fuzz::sealedHeader(in.bytes(Qvc::HeaderSize), mode & 2 ? 1u : 0u, Password);
        driveControl()->encryptBuffer(file.data(), file.data(), Qvc::HeaderSize,
                                      headerFilePassword().c_str());
    } else {
        file = in.rest();
    }
    // Put the container back as it was made.
    {
        std::string whole = pristine;
        whole.resize(Qvc::HeaderSize + AreaBytes, '\0');
        if (!Fuzz::writeFile(container, whole) || !Fuzz::writeFile(backup, file))
            std::abort();
    }
    const tHeaderFileResult result = restoreHeader(backup, container, Password, force);
    (void)headerFileMessage(result);
    if (result == tHeaderFileResult::Done && !force) {
        // A restore without force must leave a header whose slot 0 opens with the password.
        tHeaderImage image;
        if (!openSlot(Password, image, container))
            std::abort();
    }
    if (result != tHeaderFileResult::Done && Fuzz::readFile(container).substr(0, 512) != pristine)
        std::abort(); // a refused restore writes nothing
    return 0;
}
