#include "ServiceChannel.h"

#include "shared/ServiceRecords.h"
#include "win32/Win32.h"

#include <cstring>
#include <mutex>
#include <string>

namespace Corvend {

using namespace PelkService;

namespace {

// A request and a format can take long; the service reports format progress as it goes.
constexpr DWORD AcceptWaitMs = 120000;
constexpr DWORD ResultWaitMs = 300000;

std::string objectName(const char* channel, const char* suffix = "") {
    return std::string(GlobalPrefix) + channel + suffix;
}

class CHandle final {
public:
    explicit CHandle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~CHandle() {
        if (m_handle != nullptr)
            CloseHandle(m_handle);
    }
    CHandle(const CHandle&) = delete;
    CHandle& operator=(const CHandle&) = delete;
    HANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    HANDLE m_handle;
};

class CView final {
public:
    explicit CView(HANDLE section)
        : m_view(section ? MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, ChannelSize)
                         : nullptr) {}
    ~CView() {
        if (m_view != nullptr)
            UnmapViewOfFile(m_view);
    }
    CView(const CView&) = delete;
    CView& operator=(const CView&) = delete;
    void* get() const { return m_view; }

private:
    void* m_view;
};

// The callback channel as its server, held for one request: the service sends results only
// while its server mutex exists.
class CCallbackServer final {
public:
    CCallbackServer()
        : m_sent(CreateEventA(nullptr, FALSE, FALSE,
                              objectName(CallbackChannelName, ClientSentSuffix).c_str())),
          m_accept(CreateEventA(nullptr, FALSE, FALSE,
                                objectName(CallbackChannelName, ServerAcceptSuffix).c_str())),
          m_server(CreateMutexA(nullptr, FALSE,
                                objectName(CallbackChannelName, ServerMutexSuffix).c_str())),
          m_lock(CreateMutexA(nullptr, FALSE,
                              objectName(CallbackChannelName, LockMutexSuffix).c_str())),
          m_section(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       ChannelSize, objectName(CallbackChannelName).c_str())),
          m_view(m_section.get()) {}

    bool ready() const { return m_sent && m_accept && m_server && m_lock && m_view.get(); }

    // A record sent to a client that went away before taking it leaves the event set.
    void dropStale() { ResetEvent(m_sent.get()); }

    bool receive(tQueryResult& result) {
        if (WaitForSingleObject(m_sent.get(), ResultWaitMs) != WAIT_OBJECT_0)
            return false;
        std::memcpy(&result, m_view.get(), sizeof(result));
        SetEvent(m_accept.get());
        return true;
    }

private:
    CHandle m_sent;
    CHandle m_accept;
    CHandle m_server;
    CHandle m_lock;
    CHandle m_section;
    CView m_view;
};

// The request channel's objects, opened by name for one request.
class CRequestChannel final {
public:
    CRequestChannel()
        : m_section(
              OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, objectName(RequestChannelName).c_str())),
          m_sent(OpenEventA(EVENT_ALL_ACCESS, FALSE,
                            objectName(RequestChannelName, ClientSentSuffix).c_str())),
          m_accept(OpenEventA(EVENT_ALL_ACCESS, FALSE,
                              objectName(RequestChannelName, ServerAcceptSuffix).c_str())),
          m_lock(OpenMutexA(SYNCHRONIZE, FALSE,
                            objectName(RequestChannelName, LockMutexSuffix).c_str())),
          m_view(m_section.get()) {}
    ~CRequestChannel() {
        if (m_locked)
            ReleaseMutex(m_lock.get());
    }
    CRequestChannel(const CRequestChannel&) = delete;
    CRequestChannel& operator=(const CRequestChannel&) = delete;

    // Takes the request lock and keeps it until this object goes: another client's request
    // and its results then never mix with this one's.
    bool lock() {
        if (!m_view.get() || !m_sent || !m_accept || !m_lock)
            return false;
        const DWORD waited = WaitForSingleObject(m_lock.get(), AcceptWaitMs);
        m_locked = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        return m_locked;
    }

    bool send(const void* record, size_t bytes) {
        uint8_t whole[RequestSize] = {};
        std::memcpy(whole, record, bytes < RequestSize ? bytes : RequestSize);
        std::memcpy(m_view.get(), whole, RequestSize);
        // The same bytes go with the signal: the service serves only a record that matches
        // what its sender handed the host, so nobody can write over it in the section.
        SetEventSaying(m_sent.get(), whole, RequestSize);
        return WaitForSingleObject(m_accept.get(), AcceptWaitMs) == WAIT_OBJECT_0;
    }

private:
    CHandle m_section;
    CHandle m_sent;
    CHandle m_accept;
    CHandle m_lock;
    CView m_view;
    bool m_locked = false;
};

// One request at a time from this process: the callback channel has one server.
std::mutex g_requestLock;

} // namespace

bool serviceRunning() {
    CHandle server(
        OpenMutexA(SYNCHRONIZE, FALSE, objectName(RequestChannelName, ServerMutexSuffix).c_str()));
    return static_cast<bool>(server);
}

int32_t serviceRequest(const void* record, size_t bytes,
                       const std::function<void(int32_t percent)>& progress) {
    std::lock_guard<std::mutex> guard(g_requestLock);
    if (!serviceRunning())
        return NoAnswer;
    CCallbackServer callback;
    CRequestChannel channel;
    if (!callback.ready() || !channel.lock())
        return NoAnswer;
    callback.dropStale();
    if (!channel.send(record, bytes))
        return NoAnswer;
    tQueryResult result{};
    while (callback.receive(result)) {
        if (result.progress == FinalProgress)
            return result.error;
        if (progress)
            progress(result.progress);
    }
    return NoAnswer;
}

} // namespace Corvend
