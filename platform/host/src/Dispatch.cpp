#include "Call.h"
#include "host/ErrorCodes.h"

namespace Host {

using HostProtocol::Op;

void dispatch(Call& call) {
    uint32_t op = call.request.op;
    if (op < 40) {
        handleSyncRequest(call);
    } else if (op < 50) {
        handleWindowRequest(call);
    } else if (op < 60) {
        handleDeviceRequest(call);
    } else if (op < 80) {
        handleServiceRequest(call);
    } else if (op < 90) {
        handleVolumeRequest(call);
    } else {
        call.fail(WinError::InvalidFunction);
    }
}

} // namespace Host
