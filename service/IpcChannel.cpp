#include "IpcChannel.h"

#include "shared/ServiceRecords.h"
#include "win32/Handles.h"
#include "win32/Sections.h"
#include "win32/Sync.h"

#include <cstring>
#include <vector>

namespace PelkService {

// No security attributes are passed: the host opens every object to its creator, root and the
// instance's group, which is what a client needs; an open-to-everyone descriptor is not wanted.

tIpcChannel::tIpcChannel(const std::string& channelName)
    : m_baseName(std::string(GlobalPrefix) + channelName),
      m_clientSentName(m_baseName + ClientSentSuffix),
      m_serverAcceptName(m_baseName + ServerAcceptSuffix), m_lockName(m_baseName + LockMutexSuffix),
      m_serverMutexName(m_baseName + ServerMutexSuffix), m_size(ChannelSize) {}

tIpcChannel::~tIpcChannel() {
    if (m_view) {
        UnmapViewOfFile(m_view);
    }
    for (HANDLE handle : {m_section, m_lock, m_serverAccept, m_clientSent, m_serverMutex}) {
        if (handle) {
            CloseHandle(handle);
        }
    }
}

bool tIpcChannel::create() {
    if (m_openOnly) {
        return false; // its server is the other side
    }
    m_clientSent = CreateEventA(nullptr, FALSE, FALSE, m_clientSentName.c_str());
    m_serverAccept = CreateEventA(nullptr, FALSE, FALSE, m_serverAcceptName.c_str());
    m_lock = CreateMutexA(nullptr, FALSE, m_lockName.c_str());
    openOrCreateSection();
    // Clients take the server mutex as the sign that the channel can be used, so it comes
    // last: one made first let a quick client find no section or lock yet.
    if (m_clientSent && m_serverAccept && m_lock && m_section && m_view) {
        m_serverMutex = CreateMutexA(nullptr, FALSE, m_serverMutexName.c_str());
    }
    return m_clientSent && m_serverAccept && m_serverMutex && m_lock && m_section && m_view;
}

bool tIpcChannel::createSection() {
    return openOrCreateSection();
}

bool tIpcChannel::openOrCreateSection() {
    if (!m_section) {
        m_section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, m_size,
                                       m_baseName.c_str());
        if (!m_section) {
            m_section = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, m_baseName.c_str());
        }
    }
    if (m_section && !m_view) {
        m_view = MapViewOfFile(m_section, FILE_MAP_ALL_ACCESS, 0, 0, m_size);
    }
    return m_section && m_view;
}

tIpcChannel::Received tIpcChannel::receive(void* record, size_t bytes, DWORD milliseconds,
                                           DWORD* senderUid) {
    if (!m_clientSent || !m_view || bytes > m_size) {
        return Received::Failed;
    }
    std::vector<uint8_t> said(bytes);
    DWORD saidLength = 0;
    DWORD waited = WaitForEventFrom(m_clientSent, milliseconds, senderUid, said.data(),
                                    static_cast<DWORD>(bytes), &saidLength);
    if (waited != WAIT_OBJECT_0) {
        return waited == WAIT_TIMEOUT ? Received::TimedOut : Received::Failed;
    }
    std::memcpy(record, m_view, bytes);
    SetEvent(m_serverAccept);
    const bool same = saidLength == bytes && std::memcmp(said.data(), record, bytes) == 0;
    return same ? Received::Record : Received::Tampered;
}

bool tIpcChannel::serverListening() const {
    HANDLE server = OpenMutexA(SYNCHRONIZE, FALSE, m_serverMutexName.c_str());
    if (!server) {
        return false;
    }
    CloseHandle(server);
    return true;
}

bool tIpcChannel::openClientObjects() {
    if (!m_section) {
        m_section = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, m_baseName.c_str());
    }
    if (m_section && !m_view) {
        m_view = MapViewOfFile(m_section, FILE_MAP_ALL_ACCESS, 0, 0, m_size);
    }
    if (!m_clientSent) {
        m_clientSent = OpenEventA(EVENT_ALL_ACCESS, FALSE, m_clientSentName.c_str());
    }
    if (!m_serverAccept) {
        m_serverAccept = OpenEventA(EVENT_ALL_ACCESS, FALSE, m_serverAcceptName.c_str());
    }
    if (!m_lock) {
        m_lock = OpenMutexA(SYNCHRONIZE, FALSE, m_lockName.c_str());
    }
    return m_view && m_clientSent && m_serverAccept && m_lock;
}

bool tIpcChannel::send(const void* record, size_t bytes) {
    if (bytes > m_size || !serverListening() || !openClientObjects()) {
        return false;
    }
    // Only the service writes this section, so a lock held longer than a client's accept wait
    // is a stuck or hostile holder: the record is dropped rather than the service hung.
    DWORD locked = WaitForSingleObject(m_lock, AcceptWaitMs);
    if (locked != WAIT_OBJECT_0 && locked != WAIT_ABANDONED) {
        return false;
    }
    bool delivered = false;
    if (serverListening()) {
        std::memcpy(m_view, record, bytes);
        SetEventSaying(m_clientSent, record, static_cast<DWORD>(bytes));
        delivered = WaitForSingleObject(m_serverAccept, AcceptWaitMs) == WAIT_OBJECT_0;
    }
    ReleaseMutex(m_lock);
    return delivered;
}

} // namespace PelkService
