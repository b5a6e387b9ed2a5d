/*
 * Builds the records in low buffers: ReserveRecord holds just the letter and later the driver's
 * answer; MountRecord copies path and password into buffers of their own and stores those buffers'
 * addresses in the record.
 */
#include "VolumeRecords.h"

#include <cstring>

namespace TestSupport {

using namespace VDisk;

ReserveRecord::ReserveRecord(char letter) {
    if (valid())
        m_record.as<VDiskReserve>()->driveLetter = static_cast<uint8_t>(letter);
}

tReservedVolume ReserveRecord::answer() const {
    const auto* record = m_record.as<VDiskReserve>();
    return {record->volumeNumber, record->linkPending != 0};
}

MountRecord::MountRecord(uint32_t number, const tVolumeMount& mount)
    : m_path(mount.path.size() + 1), m_password(mount.password.size() + 1) {
    if (!valid())
        return;
    std::memcpy(m_path.data(), mount.path.c_str(), mount.path.size() + 1);
    std::memcpy(m_password.data(), mount.password.c_str(), mount.password.size() + 1);
    auto* r = m_record.as<VDiskMount>();
    r->volumeNumber = number;
    r->storeKind = mount.storeKind;
    r->dataSize = mount.size;
    r->dataOffset = mount.offset;
    r->path = mount.pathAddress != 0 ? mount.pathAddress : m_path.address();
    r->cipherId = mount.cipherId;
    r->password = m_password.address();
    r->readOnly = mount.readOnly ? 1 : 0;
    // Every record gets the same stored key, byte i set to i*5+3 (3, 8, 13, ...) cut to 8 bits.
    for (size_t i = 0; i < StoredKeyBytes; ++i)
        r->storedKey[i] = static_cast<uint8_t>(i * 5 + 3);
}

bool MountRecord::valid() const {
    return m_record.data() != nullptr && m_path.data() != nullptr && m_password.data() != nullptr;
}

} // namespace TestSupport
