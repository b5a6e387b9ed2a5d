// Network sharing of a mounted disk's folder as a Samba user share.
#pragma once

namespace Corvend {

// Runs `net usershare add NAME PATH COMMENT ACL guest_ok=n` directly (no shell) for the folder
// where letter's file system is mounted. False with the reason in the last error when Samba
// is not installed, an argument is unfit or net refuses.
bool shareDiskFolder(char letter, const char* shareName, const char* description, bool readOnly);

} // namespace Corvend
