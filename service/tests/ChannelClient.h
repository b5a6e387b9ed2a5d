// A client of the service's channel written from the protocol alone (object names spelled out
// here, records from shared/): server mutex check, callback channel as its server, request lock.
#pragma once

#include "shared/ServiceRecords.h"
#include "win32/Types.h"

#include <string>
#include <vector>

namespace ServiceTests {

class CChannelClient final {
public:
    CChannelClient() = default;
    ~CChannelClient();
    CChannelClient(const CChannelClient&) = delete;
    CChannelClient& operator=(const CChannelClient&) = delete;

    // The request channel's server mutex opens: the service runs.
    static bool serviceRunning();
    static bool waitForService(int milliseconds);

    // The service answers a request: it has brought the driver up and serves (listens for the
    // answer if this client does not yet).
    bool answers();

    // Makes the callback channel's objects; results come while they are held.
    bool listen();
    void stopListening();

    // Sends one request record and waits until the service has taken it.
    // `said`: the record handed to the host with the signal; null: the one written.
    bool send(const void* record, size_t bytes, DWORD acceptWaitMs = 120000,
              const void* said = nullptr);
    // The next record; `accept` false leaves the service waiting for the accept.
    bool receive(PelkService::tQueryResult& result, DWORD milliseconds, bool accept = true);
    // Records up to and including the final one.
    std::vector<PelkService::tQueryResult> receiveUntilFinal(DWORD milliseconds);
    // One request and its records.
    std::vector<PelkService::tQueryResult> request(const void* record, size_t bytes,
                                                   DWORD milliseconds = 120000);

private:
    HANDLE m_sent = nullptr;
    HANDLE m_accept = nullptr;
    HANDLE m_server = nullptr;
    HANDLE m_lock = nullptr;
    HANDLE m_section = nullptr;
    void* m_view = nullptr;
};

// Whole 1000-byte request records.
std::vector<uint8_t> unmountRequest(const std::string& volumePath, char letter, bool noLock);
std::vector<uint8_t> mountRequest(const std::string& targetPath, const std::string& deviceName,
                                  char letter, bool announce);
// quick: the same record as a quick format (type 3), without the zero pass.
std::vector<uint8_t> formatRequest(char letter, const std::string& fileSystem,
                                   const std::string& label, bool quick = false);
std::vector<uint8_t> typedRequest(int32_t type);
// The first type the service does not know.
constexpr int32_t UnknownType = 4;

} // namespace ServiceTests
