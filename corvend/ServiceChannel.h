// The client side of the helper service's channel: one request, then its result records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Corvend {

// The request channel's server mutex opens: the service runs.
bool serviceRunning();

constexpr int32_t NoAnswer = -1000; // the service took no request or sent no final result

// Sends a whole request record and returns the final result's error code, or NoAnswer.
// progress receives every progress report (type 2 only).
int32_t serviceRequest(const void* record, size_t bytes,
                       const std::function<void(int32_t percent)>& progress = {});

} // namespace Corvend
