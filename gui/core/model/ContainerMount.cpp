/*
 * Mounts a container through `mountAnySlot` and discards the header image it fills. `error`
 * becomes 0 on success and the result's error code otherwise.
 */
#include "model/ContainerMount.h"

#include "HeaderOperations.h"

namespace QuorlinCore {

bool mountContainerFile(const std::string& path, const char* password, bool readOnly,
                        uint32_t& error) {
    PelkContainers::tHeaderImage image;
    const PelkContainers::tHeaderResult result =
        PelkContainers::mountAnySlot(password, image, path, readOnly, 0);
    error = result ? 0 : result.error();
    return static_cast<bool>(result);
}

} // namespace QuorlinCore
