// One one-way channel of the service: a 1000-byte section, a client-sent and a server-accept
// event, a lock mutex and a server mutex, all named after the channel. The service is the
// server of the request channel and a client of the callback channel.
#pragma once

#include "win32/Types.h"

#include <string>

namespace PelkService {

class tIpcChannel final {
public:
    explicit tIpcChannel(const std::string& channelName);
    ~tIpcChannel();
    tIpcChannel(const tIpcChannel&) = delete;
    tIpcChannel& operator=(const tIpcChannel&) = delete;

    // Server role: both events, the server and lock mutexes, then the section and its view.
    // False when any of them is missing afterwards, or when the channel is open only.
    bool create();
    // The section alone, made or else opened, and its view.
    bool createSection();

    // Server role: waits up to `milliseconds` for a client's record, copies `bytes` of it into
    // `record` and accepts it. `senderUid`: the account whose signal brought it, as the host
    // saw it ((DWORD)-1 when unknown); what the record says of its sender counts for nothing.
    // Every member may write the section: a record that is not the one its sender handed the
    // host with its signal (written over by someone else meanwhile, or sent without one) is
    // Tampered, accepted but not to be served.
    enum class Received { Record, Tampered, TimedOut, Failed };
    Received receive(void* record, size_t bytes, DWORD milliseconds, DWORD* senderUid = nullptr);

    // Client role: writes one record for the channel's server (and hands it to the host with
    // the signal) and waits for it to be accepted, 5 s at most. False when the record was
    // dropped (nobody listens, objects missing).
    bool send(const void* record, size_t bytes);

    // An open-only channel's objects are made by the other side; this side only opens them.
    void setOpenOnly(bool openOnly) { m_openOnly = openOnly; }
    bool openOnly() const { return m_openOnly; }

    const std::string& baseName() const { return m_baseName; }
    const std::string& clientSentName() const { return m_clientSentName; }
    const std::string& serverAcceptName() const { return m_serverAcceptName; }
    const std::string& lockName() const { return m_lockName; }
    const std::string& serverMutexName() const { return m_serverMutexName; }
    void* view() const { return m_view; }

private:
    bool serverListening() const;
    bool openClientObjects();
    bool openOrCreateSection();

    std::string m_baseName;
    std::string m_clientSentName;
    std::string m_serverAcceptName;
    std::string m_lockName;
    std::string m_serverMutexName;
    HANDLE m_clientSent = nullptr;
    HANDLE m_serverAccept = nullptr;
    HANDLE m_lock = nullptr;
    HANDLE m_serverMutex = nullptr;
    HANDLE m_section = nullptr;
    void* m_view = nullptr;
    DWORD m_size;
    bool m_openOnly = false;
};

} // namespace PelkService
