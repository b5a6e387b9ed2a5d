#include "Call.h"
#include "host/ErrorCodes.h"

namespace Host {
void handleServiceRequest(Call& call) { call.fail(WinError::FailedServiceControllerConnect); }
} // namespace Host
