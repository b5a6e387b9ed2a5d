// Time since the user last touched keyboard or mouse, from the X screen-saver extension.
#pragma once

#include <cstdint>
#include <optional>

namespace Desktop {

// Milliseconds since the last input; nullopt where no X server or extension answers.
std::optional<uint64_t> idleTimeIfKnown();

// The same, with "never idle" (0) where it cannot be known, so idle unmounting never fires on
// a guess.
uint64_t millisecondsSinceLastInput();

} // namespace Desktop
