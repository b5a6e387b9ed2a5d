// Requests go to their family's handler by a table from op to handler; an op that is not in the
// table fails as an unknown function.
#include "Call.h"
#include "host/ErrorCodes.h"

namespace Host {

using HostProtocol::Op;

namespace {

using Handler = void (*)(Call&);

// One table entry: an op and the family handler it goes to. Several ops share a handler;
// handleDeviceRequest, for one, switches on the op again and fails ops it does not know.
struct Route {
    Op op;
    Handler handler;
};

// Attach is answered when a connection starts, before any request reaches this table.
constexpr Route Routes[] = {
    {Op::CloseHandle, handleSyncRequest},
    {Op::Wait, handleSyncRequest},
    {Op::CreateEvent, handleSyncRequest},
    {Op::OpenEvent, handleSyncRequest},
    {Op::SetEvent, handleSyncRequest},
    {Op::ResetEvent, handleSyncRequest},
    {Op::CreateMutex, handleSyncRequest},
    {Op::OpenMutex, handleSyncRequest},
    {Op::ReleaseMutex, handleSyncRequest},
    {Op::CreateSection, handleSyncRequest},
    {Op::OpenSection, handleSyncRequest},
    {Op::RegisterWindow, handleWindowRequest},
    {Op::FindWindow, handleWindowRequest},
    {Op::PostMessage, handleWindowRequest},
    {Op::GetMessage, handleWindowRequest},
    {Op::CreateFile, handleDeviceRequest},
    {Op::DeviceIoControl, handleDeviceRequest},
    {Op::ReadFile, handleDeviceRequest},
    {Op::WriteFile, handleDeviceRequest},
    {Op::FsControl, handleDeviceRequest},
    {Op::OpenScManager, handleServiceRequest},
    {Op::CreateService, handleServiceRequest},
    {Op::OpenService, handleServiceRequest},
    {Op::StartService, handleServiceRequest},
    {Op::ControlService, handleServiceRequest},
    {Op::DeleteService, handleServiceRequest},
    {Op::QueryServiceStatus, handleServiceRequest},
    {Op::ConnectDispatcher, handleServiceRequest},
    {Op::GetServiceControl, handleServiceRequest},
    {Op::SetServiceStatus, handleServiceRequest},
    {Op::DefineDosDevice, handleVolumeRequest},
    {Op::SetMountPoint, handleVolumeRequest},
    {Op::DeleteMountPoint, handleVolumeRequest},
    {Op::GetVolumeName, handleVolumeRequest},
    {Op::LogicalDrives, handleVolumeRequest},
    {Op::VolumeInfo, handleVolumeRequest},
    {Op::SetVolumeLabel, handleVolumeRequest},
    {Op::StartFormat, handleVolumeRequest},
    {Op::NextFormatEvent, handleVolumeRequest},
    {Op::VolumeOwner, handleVolumeRequest},
};

} // namespace

// Linear scan of Routes, comparing the raw request op with each entry. The first match handles the
// call and ends the search, so a second entry for the same op is never reached. With forty entries
// the scan is short. The handler itself replies on success or failure. An op with no entry, Attach
// included, falls through to InvalidFunction.
void dispatch(Call& call) {
    for (const Route& route : Routes) {
        if (static_cast<uint32_t>(route.op) == call.request.op) {
            route.handler(call);
            return;
        }
    }
    call.fail(WinError::InvalidFunction);
}

} // namespace Host
