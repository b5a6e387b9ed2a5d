#include "model/ContainerMount.h"

#include "HeaderOperations.h"

namespace QuorlinCore {

bool mountContainerFile(const std::string& path, const char* password, bool readOnly,
                        uint32_t& error) {
    PelkContainers::tHeaderImage image;
    if (PelkContainers::mountAnySlot(password, image, path, readOnly, 0)) {
        error = 0;
        return true;
    }
    error = PelkContainers::lastHeaderError();
    return false;
}

} // namespace QuorlinCore
