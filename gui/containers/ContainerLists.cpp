/*
 * Holds the one settings object installed for the container operations, null until set.
 */
#include "ContainerLists.h"

namespace PelkContainers {

namespace {
IContainerLists* g_lists = nullptr;
}

void setContainerLists(IContainerLists* lists) {
    g_lists = lists;
}

IContainerLists* containerLists() {
    return g_lists;
}

} // namespace PelkContainers
