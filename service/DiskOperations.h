// The three disk requests: dismount a volume and remove its letter, give a volume its letter,
// format a volume. Each writes its error code into the request's final result; none touches a
// volume that is not one of the driver's own, nor one that is not its sender's (the account
// that mounted it; root may act on all). The service runs as root: whose request it serves is
// what the channel told, never what the record says.
#pragma once

#include "DriverVolumes.h"
#include "shared/ServiceRecords.h"

#include <functional>

namespace PelkService {

class CDiskOperations final {
public:
    using ResultSender = std::function<void(const tQueryResult&)>;

    // `sendResult` carries progress records to the client (formats only).
    CDiskOperations(const tDriverSettings& settings, uint32_t senderUid, ResultSender sendResult)
        : m_settings(settings), m_volumes(settings), m_senderUid(senderUid),
          m_sendResult(std::move(sendResult)) {}

    void onQueryUnmountDisk(const tQueryUnmountDisk& query, tQueryResult& result);
    void onQueryMountDisk(const tQueryMountDisk& query, tQueryResult& result);
    // quick: the file system's structures only, without the zero pass over the volume.
    void onQueryFormatDisk(const tQueryFormatDisk& query, tQueryResult& result, bool quick);

private:
    // The volume ("X:" or its device path) is the sender's to act on.
    bool senderOwns(const std::string& volume) const;

    tDriverSettings m_settings;
    CDriverVolumes m_volumes;
    uint32_t m_senderUid;
    ResultSender m_sendResult;
};

} // namespace PelkService
