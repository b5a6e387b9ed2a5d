/*
 * Fills the whole key from the kernel's random source, retrying interrupted calls and short reads
 * until every byte is set.
 */
#include "ContainerKey.h"

#include <cerrno>
#include <sys/random.h>

namespace PelkContainers {

bool generateContainerKey(tContainerKey& key) {
    size_t got = 0;
    while (got < key.size()) {
        const ssize_t n = ::getrandom(key.data() + got, key.size() - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // Any other error or an empty read gives false, with the key possibly only partly filled.
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

} // namespace PelkContainers
