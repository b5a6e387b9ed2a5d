// Windows error codes that cross from the host to GetLastError. One list, shared by both sides.
#pragma once

#include <cstdint>

namespace WinError {
// Each value is the Windows system error number itself, since the client hands it unchanged to
// GetLastError; the list is not in numeric order, so look a value up before adding one.
constexpr uint32_t Success = 0;
constexpr uint32_t InvalidFunction = 1;
constexpr uint32_t FileNotFound = 2;
constexpr uint32_t PathNotFound = 3;
constexpr uint32_t AccessDenied = 5;
constexpr uint32_t InvalidHandle = 6;
constexpr uint32_t NotEnoughMemory = 8;
constexpr uint32_t GenFailure = 31;
constexpr uint32_t SharingViolation = 32;
constexpr uint32_t HandleEof = 38;
constexpr uint32_t NotSupported = 50;
constexpr uint32_t InvalidParameter = 87;
constexpr uint32_t InsufficientBuffer = 122;
constexpr uint32_t InvalidName = 123;
// Protocol.h's Reply shows this code alongside a successful status, as when a named object already
// existed.
constexpr uint32_t AlreadyExists = 183;
constexpr uint32_t MoreData = 234;
constexpr uint32_t NotOwner = 288;
constexpr uint32_t OperationAborted = 995;
constexpr uint32_t NoToken = 1008;
constexpr uint32_t BadDriverLevel = 119;
// The service-manager codes, which the service requests report.
constexpr uint32_t ServiceRequestTimeout = 1053;
constexpr uint32_t ServiceNoThread = 1054;
constexpr uint32_t ServiceAlreadyRunning = 1056;
constexpr uint32_t InvalidServiceControl = 1052;
constexpr uint32_t ServiceDisabled = 1058;
constexpr uint32_t ServiceDoesNotExist = 1060;
constexpr uint32_t ServiceCannotAcceptCtrl = 1061;
constexpr uint32_t ServiceNotActive = 1062;
constexpr uint32_t FailedServiceControllerConnect = 1063;
constexpr uint32_t ServiceSpecificError = 1066;
constexpr uint32_t ServiceMarkedForDelete = 1072;
constexpr uint32_t ServiceExists = 1073;
// The window, resource and time-out codes.
constexpr uint32_t InvalidWindowHandle = 1400;
constexpr uint32_t NoSystemResources = 1450;
constexpr uint32_t Timeout = 1460;
constexpr uint32_t DeviceNotConnected = 1167;
// The volume, module and device codes.
constexpr uint32_t UnrecognizedVolume = 1005;
constexpr uint32_t ModNotFound = 126;
constexpr uint32_t ProcNotFound = 127;
constexpr uint32_t NotReady = 21;
constexpr uint32_t WriteProtect = 19;
constexpr uint32_t Busy = 170;
constexpr uint32_t NoAccess = 998;
constexpr uint32_t BadExeFormat = 193;
constexpr uint32_t ProcessAborted = 1067; // ERROR_NOACCESS: invalid access to a memory location
} // namespace WinError
