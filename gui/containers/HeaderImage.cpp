/*
 * Destruction zeroes the whole header with explicit_bzero, which optimization cannot drop.
 */
#include "HeaderImage.h"

#include <string.h>

namespace PelkContainers {

tHeaderImage::~tHeaderImage() {
    explicit_bzero(&header, sizeof header);
}

} // namespace PelkContainers
