// Progress of a format, from the system formatter's progress routine to the client.
#pragma once

#include "win32/Volumes.h"

#include <cstdint>
#include <functional>

namespace PelkService {

class tFormatProgressCallback {
public:
    virtual void onProgress(int32_t percent) = 0; // 0
    virtual void onStep() = 0;                    // 1

protected:
    ~tFormatProgressCallback() = default;
};

// Sends each percentage to the client as a progress record.
class tFormatCallback final : public tFormatProgressCallback {
public:
    explicit tFormatCallback(std::function<void(int32_t)> send) : m_send(std::move(send)) {}
    void onProgress(int32_t percent) override;
    void onStep() override {}
    int32_t lastProgress() const { return m_progress; }

private:
    std::function<void(int32_t)> m_send;
    int32_t m_progress = 0;
};

// The formatter's routine has no context of its own: it reports to the current receiver.
// Installs `receiver` and clears the failed mark for as long as the object lives.
class CFormatProgressScope final {
public:
    explicit CFormatProgressScope(tFormatProgressCallback& receiver);
    ~CFormatProgressScope();
    CFormatProgressScope(const CFormatProgressScope&) = delete;
    CFormatProgressScope& operator=(const CFormatProgressScope&) = delete;

    bool failed() const;
};

// Given to FormatEx: the formatter's percentages scaled to 0..80, 100 when it is done.
BOOLEAN formatProgressRoutine(CALLBACKCOMMAND command, DWORD subAction, PVOID actionInfo);

} // namespace PelkService
