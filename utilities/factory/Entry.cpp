// The library's one export, and what it does when it is loaded.
#include "PelkUtilities/IPelkFactory.h"
#include "factory/CPelkFactory.h"

extern "C" __attribute__((visibility("default"))) PelkUtilities::IPelkFactory* getPelkFactory() {
    return PelkUtilities::theFactory();
}
