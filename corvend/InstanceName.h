// A name that tells apart users and system instances, for the program's single-instance mutex.
#pragma once

#include <string>

namespace Corvend {

// "Quorlin-u<uid>-<16 hex digits of the runtime directory's SHA-256>"; only letters, digits
// and '-', so it is safe inside object names.
std::string instanceName();

} // namespace Corvend
