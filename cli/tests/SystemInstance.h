// The end-to-end tests' private system: the driver and the helper service on a private host.
#pragma once

#include "testsupport/PrivateSystem.h"

namespace CliTests {

using CSystemInstance = TestSupport::PrivateSystem;

} // namespace CliTests
