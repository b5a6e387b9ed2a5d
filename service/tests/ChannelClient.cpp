/*
 * A test-side client of the service's two shared-memory channels. It writes 1000-byte request
 * records into the section the service owns and, as server of the callback channel, reads the
 * result records the service writes back. Each send opens the request channel's objects afresh,
 * holds that channel's lock mutex while writing, signals the sent event and waits for the
 * service's accept event. Results arrive only while listen() holds the callback objects: receive
 * waits for the callback sent event, copies one record and answers with the accept event. The free
 * functions build request records at fixed byte offsets over a zeroed buffer.
 */
#include "ChannelClient.h"

#include "win32/Handles.h"
#include "win32/Process.h"
#include "win32/Sections.h"
#include "win32/Sync.h"

#include <algorithm>
#include <cstring>
#include <vector>

using PelkService::tQueryResult;

namespace ServiceTests {

namespace {

// The request channel's objects are created by the service; this client only opens them, and the
// server mutex's presence is what serviceRunning tests.
const char* const RequestSection = "Global\\QuorlinSvcRequest";
const char* const RequestSent = "Global\\QuorlinSvcRequest_client_sent_event";
const char* const RequestAccept = "Global\\QuorlinSvcRequest_serv_accept_event";
const char* const RequestLock = "Global\\QuorlinSvcRequest_lock_mutex";
const char* const RequestServer = "Global\\QuorlinSvcRequest_server_global_mutex";
// The callback channel uses the same suffixes, but this client creates these objects itself in
// listen(), taking the server side.
const char* const CallbackSection = "Global\\QuorlinSvcCallback";
const char* const CallbackSent = "Global\\QuorlinSvcCallback_client_sent_event";
const char* const CallbackAccept = "Global\\QuorlinSvcCallback_serv_accept_event";
const char* const CallbackLock = "Global\\QuorlinSvcCallback_lock_mutex";
const char* const CallbackServer = "Global\\QuorlinSvcCallback_server_global_mutex";
// This is the size of both sections and of every request record; a shorter request is zero-padded
// to it and a longer one is cut to it.
constexpr DWORD SectionBytes = 1000;

// Null entries are skipped, so handles that failed to open or were already cleared can be passed
// in.
void closeAll(std::initializer_list<HANDLE> handles) {
    for (HANDLE h : handles) {
        if (h) {
            CloseHandle(h);
        }
    }
}

// Builds a zeroed record with the type in its first four bytes, in native byte order. The zero
// fill also terminates any text that put() writes and that is shorter than its field.
std::vector<uint8_t> record(int32_t type) {
    std::vector<uint8_t> bytes(SectionBytes, 0);
    std::memcpy(bytes.data(), &type, sizeof(type));
    return bytes;
}

void put(std::vector<uint8_t>& bytes, size_t offset, const std::string& text) {
    std::memcpy(bytes.data() + offset, text.data(), text.size());
}

} // namespace

CChannelClient::~CChannelClient() {
    stopListening();
}

bool CChannelClient::serviceRunning() {
    HANDLE server = OpenMutexA(SYNCHRONIZE, FALSE, RequestServer);
    if (!server) {
        return false;
    }
    CloseHandle(server);
    return true;
}

bool CChannelClient::waitForService(int milliseconds) {
    // Polls every 20 ms. With 100 ms it checks at 0, 20, …, 100, six times, so it can take about
    // milliseconds plus 20 before giving up.
    for (int waited = 0; waited <= milliseconds; waited += 20) {
        if (serviceRunning()) {
            return true;
        }
        Sleep(20);
    }
    return false;
}

bool CChannelClient::answers() {
    // Listens only for the probe when this client was not already listening, then stops again, so
    // an existing listener is left as it was.
    bool listening = m_server != nullptr;
    if (!listening && !listen()) {
        return false;
    }
    auto probe = typedRequest(UnknownType);
    auto records = request(probe.data(), probe.size(), 10000);
    if (!listening) {
        stopListening();
    }
    return records.size() == 1 && records[0].error == PelkService::ErrorUnknownRequest;
}

bool CChannelClient::listen() {
    // Both events are auto-reset and start unsignalled, and both mutexes are created unowned.
    m_sent = CreateEventA(nullptr, FALSE, FALSE, CallbackSent);
    m_accept = CreateEventA(nullptr, FALSE, FALSE, CallbackAccept);
    m_server = CreateMutexA(nullptr, FALSE, CallbackServer);
    m_lock = CreateMutexA(nullptr, FALSE, CallbackLock);
    m_section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, SectionBytes,
                                   CallbackSection);
    m_view =
        m_section ? MapViewOfFile(m_section, FILE_MAP_ALL_ACCESS, 0, 0, SectionBytes) : nullptr;
    // Any object that is missing gives false. The objects that were made stay held until
    // stopListening or the destructor closes them.
    return m_sent && m_accept && m_server && m_lock && m_view;
}

void CChannelClient::stopListening() {
    // The view is unmapped before the section handle is closed. Nulling every member afterwards
    // makes a second call, as from the destructor, do nothing.
    if (m_view) {
        UnmapViewOfFile(m_view);
        m_view = nullptr;
    }
    closeAll({m_sent, m_accept, m_server, m_lock, m_section});
    m_sent = m_accept = m_server = m_lock = m_section = nullptr;
}

bool CChannelClient::send(const void* data, size_t bytes, DWORD acceptWaitMs, const void* said) {
    HANDLE section = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, RequestSection);
    HANDLE sent = OpenEventA(EVENT_ALL_ACCESS, FALSE, RequestSent);
    HANDLE accept = OpenEventA(EVENT_ALL_ACCESS, FALSE, RequestAccept);
    HANDLE lock = OpenMutexA(SYNCHRONIZE, FALSE, RequestLock);
    void* view =
        section ? MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, SectionBytes) : nullptr;
    bool accepted = false;
    // Nothing is written unless every object opened and the lock was acquired; an abandoned lock
    // counts as a failure too.
    if (view && sent && accept && lock && WaitForSingleObject(lock, INFINITE) == WAIT_OBJECT_0) {
        // `written` is what lands in the section, while `told` (from `said` when given) goes with
        // the signal, so a test can make the two differ.
        std::vector<uint8_t> written(SectionBytes, 0), told(SectionBytes, 0);
        std::memcpy(written.data(), data, std::min<size_t>(bytes, SectionBytes));
        std::memcpy(told.data(), said ? said : data, std::min<size_t>(bytes, SectionBytes));
        std::memcpy(view, written.data(), SectionBytes);
        SetEventSaying(sent, told.data(), SectionBytes);
        // The lock stays held through the accept wait, so no other client can overwrite the
        // section before the service has taken the record.
        accepted = WaitForSingleObject(accept, acceptWaitMs) == WAIT_OBJECT_0;
        ReleaseMutex(lock);
    }
    if (view) {
        UnmapViewOfFile(view);
    }
    closeAll({section, sent, accept, lock});
    return accepted;
}

bool CChannelClient::receive(tQueryResult& result, DWORD milliseconds, bool accept) {
    // Fails when this client is not listening or when nothing is signalled within the given
    // milliseconds.
    if (!m_sent || WaitForSingleObject(m_sent, milliseconds) != WAIT_OBJECT_0) {
        return false;
    }
    std::memcpy(&result, m_view, sizeof(result));
    // Without the accept, the service is left waiting on it before it sends anything else.
    if (accept) {
        SetEvent(m_accept);
    }
    return true;
}

std::vector<tQueryResult> CChannelClient::receiveUntilFinal(DWORD milliseconds) {
    std::vector<tQueryResult> records;
    tQueryResult next{};
    // The timeout restarts for each record, so the total wait can exceed it. A timeout ends the
    // list early, without a final record.
    while (receive(next, milliseconds)) {
        records.push_back(next);
        if (next.progress == PelkService::FinalProgress) {
            break;
        }
    }
    return records;
}

std::vector<tQueryResult> CChannelClient::request(const void* data, size_t bytes,
                                                  DWORD milliseconds) {
    // Uses send's default 120 s accept wait; a failed send yields an empty list.
    if (!send(data, bytes)) {
        return {};
    }
    return receiveUntilFinal(milliseconds);
}

// Type 0 record: the volume path starts at byte 4, the letter is at byte 259 and the no-lock flag
// at byte 262.
std::vector<uint8_t> unmountRequest(const std::string& volumePath, char letter, bool noLock) {
    auto bytes = record(0);
    put(bytes, 4, volumePath);
    bytes[259] = static_cast<uint8_t>(letter);
    bytes[262] = noLock ? 1 : 0;
    return bytes;
}

// Type 1 record: the target path starts at byte 4, the device name at byte 259, the letter is at
// 514 and the announce flag at 515.
std::vector<uint8_t> mountRequest(const std::string& targetPath, const std::string& deviceName,
                                  char letter, bool announce) {
    auto bytes = record(1);
    put(bytes, 4, targetPath);
    put(bytes, 259, deviceName);
    bytes[514] = static_cast<uint8_t>(letter);
    bytes[515] = announce ? 1 : 0;
    return bytes;
}

// Type 3 when quick, otherwise 2: the letter is at byte 4, the file system name starts at 5 and
// the label at 260.
std::vector<uint8_t> formatRequest(char letter, const std::string& fileSystem,
                                   const std::string& label, bool quick) {
    auto bytes = record(quick ? 3 : 2);
    bytes[4] = static_cast<uint8_t>(letter);
    put(bytes, 5, fileSystem);
    put(bytes, 260, label);
    return bytes;
}

std::vector<uint8_t> typedRequest(int32_t type) {
    return record(type);
}

} // namespace ServiceTests
