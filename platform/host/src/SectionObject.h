// A shared-memory section: an anonymous memfd of fixed size that every opener maps.
#pragma once

#include "HostObject.h"

#include <cstdint>
#include <memory>

namespace Host {

class SectionObject final : public HostObject {
public:
    // Null on failure (errno set).
    static std::shared_ptr<SectionObject> create(uid_t owner, uint64_t size);
    ~SectionObject() override;

    int fd() const { return m_fd; }
    uint64_t size() const { return m_size; }

    SectionObject(uid_t owner, int fd, uint64_t size)
        : HostObject(ObjectKind::Section, owner), m_fd(fd), m_size(size) {}

private:
    int m_fd;
    uint64_t m_size;
};

} // namespace Host
