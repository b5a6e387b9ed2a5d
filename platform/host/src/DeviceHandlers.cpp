#include "Call.h"
#include "host/ErrorCodes.h"

namespace Host {
void handleDeviceRequest(Call& call) { call.fail(WinError::FileNotFound); }
} // namespace Host
