// Making sure the driver runs before requests are served: its control device opens, else its
// service is started, else registered and started.
#pragma once

#include "DriverSettings.h"

namespace PelkService {

bool driverControlOpens(const tDriverSettings& settings);
bool startDriverService(const tDriverSettings& settings);
bool registerDriverService(const tDriverSettings& settings);
// True when the driver's control device opens at the end.
bool prepareDriver(const tDriverSettings& settings);

} // namespace PelkService
