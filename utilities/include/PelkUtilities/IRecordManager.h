// Reserved counted interface: keeps its place in the factory; it has no operations of its own.
#pragma once

#include "PelkUtilities/IRefCounted.h"

namespace PelkUtilities {

class IRecordManager : public IRefCounted {};

} // namespace PelkUtilities
