// The printf-style formatting of DbgPrint: the usual conversions plus the kernel's own (%wZ and
// %Z for counted strings, %S and %ws for wide text, %I64 sizes). Never longer than a debug line.
#pragma once

#include <cstdarg>
#include <string>

namespace Kernel {

std::string formatDebugText(const char* format, va_list args);

} // namespace Kernel
