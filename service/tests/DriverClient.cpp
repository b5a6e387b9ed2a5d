#include "DriverClient.h"

#include "testsupport/DriverVolumes.h"
#include "win32/Win32.h"

#include <filesystem>
#include <fstream>

namespace ServiceTests {

namespace {

// Runs one request on a control handle opened for it alone.
template <typename Request> bool withControl(Request request) {
    HANDLE control = TestSupport::openDriverControl();
    if (control == INVALID_HANDLE_VALUE)
        return false;
    const bool done = request(control);
    CloseHandle(control);
    return done;
}

} // namespace

void makeContainer(const std::string& path, uint64_t size) {
    std::ofstream(path).close();
    std::filesystem::resize_file(path, size);
}

bool reserveAndMount(const std::string& container, uint64_t size, char letter,
                     tMountedVolume& volume) {
    TestSupport::tVolumeMount region;
    region.path = container;
    region.size = size;
    return withControl([&](HANDLE control) {
        return TestSupport::reserveAndMount(control, letter, region, volume);
    });
}

bool unmountVolume(uint32_t number) {
    return withControl([&](HANDLE control) { return TestSupport::unmountVolume(control, number); });
}

bool claimUnmount(uint32_t number) {
    return withControl([&](HANDLE control) { return TestSupport::claimUnmount(control, number); });
}

bool queryLetter(char letter, VDisk::VDiskQuery& answer) {
    return withControl(
        [&](HANDLE control) { return TestSupport::queryLetter(control, letter, answer); });
}

} // namespace ServiceTests
