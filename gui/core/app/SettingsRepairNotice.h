// Tells the person, in a window, that their settings file was damaged and repaired.
#pragma once

namespace QuorlinGui {

// From now on a repaired settings file is reported by a message box shown from the event loop
// (the repair happens while settings are read, possibly before any window exists).
void installSettingsRepairNotice();

} // namespace QuorlinGui
