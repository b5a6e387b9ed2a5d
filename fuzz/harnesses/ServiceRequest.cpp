// The helper service's request records (1000 bytes each, from any client of the channel),
// handled in process by the service's own request handler. Where this machine can run a
// private system (root, /dev/fuse), the requests meet a private host with the driver loaded,
// so they go as far as the driver's answers; elsewhere they stop where the system is missing.
// Each 1000 bytes of the input is one record (the last one zero-padded), four at most; they are
// sent by root and by another account in turn, since what the service does depends on who asks.
#include "QuorlinService.h"

#include "shared/ServiceRecords.h"
#include "testsupport/PrivateSystem.h"
#include "win32/Services.h"

#include "support/FuzzInput.h"
#include "support/Scratch.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

bool startSystem() {
    Fuzz::scratchDir(); // without a private system: nothing runs where the service looks
    if (const std::string missing = TestSupport::PrivateSystem::missing(); !missing.empty()) {
        std::fprintf(stderr, "service harness: no private system (%s)\n", missing.c_str());
        return false;
    }
    // Kept until exit: the host stops when this process ends.
    static auto* system = new TestSupport::PrivateSystem(QUORLIN_SERVICE_PATH,
                                                         QUORLIN_PELKDRIVE_PATH);
    system->installDriverImage();
    if (!system->registerDriver("PelkDrive", SERVICE_SYSTEM_START) || !system->reboot()) {
        std::fprintf(stderr, "service harness: the private system did not start\n");
        std::abort();
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool withSystem = startSystem();
    (void)withSystem;
    static auto* service = new PelkService::CQuorlinService();
    Fuzz::Input in(data, size);
    for (int count = 0; !in.empty() && count < 4; ++count) {
        std::string record = in.bytes(PelkService::RequestSize);
        record.resize(PelkService::RequestSize, '\0');
        const uint32_t sender = count % 2 == 0 ? 0 : 61234;
        const PelkService::tQueryResult result =
            service->handleRequest(reinterpret_cast<const uint8_t*>(record.data()), sender);
        if (result.progress != PelkService::FinalProgress)
            std::abort(); // the answer to a request is its final result
    }
    return 0;
}
