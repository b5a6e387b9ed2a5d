// What Corvend remembers about the disks it mounted: the container path per letter (the
// driver keeps none) and the letter mounted last.
#pragma once

#include <cstdint>
#include <string>

namespace Corvend {

// The letter has a drive link (GetLogicalDrives).
bool letterInUse(char letter);
// The first letter without a drive link, or 0.
char firstFreeLetter();

// Kept in this process and in the user's registry, so that the next process (the command
// line runs one per command) knows the path too. A record counts only while volume number and
// size still match the driver's answer.
void rememberMount(char letter, const std::string& containerPath, uint32_t volume, uint64_t size);
void forgetMount(char letter);
std::string mountedPath(char letter, uint32_t volume, uint64_t size);
char lastLetter();

// QUORLIN_DRIVES_DIR/X, where the host mounts the letter's file system.
std::string driveFolder(char letter);

} // namespace Corvend
