// Everything of the user-mode API.
#pragma once

#include "win32/Devices.h"
#include "win32/Errors.h"
#include "win32/Handles.h"
#include "win32/LowMemory.h"
#include "win32/Process.h"
#include "win32/Profile.h"
#include "win32/Registry.h"
#include "win32/Sections.h"
#include "win32/Services.h"
#include "win32/Sync.h"
#include "win32/Types.h"
#include "win32/Volumes.h"
#include "win32/WindowMessages.h"
