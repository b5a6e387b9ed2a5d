/*
 * Backs a section with an anonymous memfd sized by ftruncate. The object owns the descriptor and
 * closes it when destroyed.
 */
#include "SectionObject.h"

#include <sys/mman.h>
#include <unistd.h>

namespace Host {

std::shared_ptr<SectionObject> SectionObject::create(uid_t owner, uint64_t size) {
    int fd = memfd_create("quorlin-section", MFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_shared<SectionObject>(owner, fd, size);
}

SectionObject::~SectionObject() {
    ::close(m_fd);
}

} // namespace Host
