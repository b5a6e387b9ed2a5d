// The container creation wizard: four pages over the generic wizard frame, driven by the
// program's one tWzdInterface.
#pragma once

// The parameters first: the key slot record has a field that Qt takes for a keyword.
#include "tWzdInterface.h"

#include "CWizard.h"

#include <memory>

namespace PelkCreation {

// The program's handler, reused by every run (each run initialises its pages anew).
tWzdInterface& creationWizardInterface();

// The wizard with its four pages, not yet shown.
std::unique_ptr<PelkWizard::CWizard> buildCreationWizard(tWzdInterface& handler,
                                                         QWidget* parent = nullptr);

// Builds and shows the wizard modally; true unless the user cancelled. With a flash drive the
// first page starts on that drive, for this run only.
bool runCreationWizard(tWzdInterface& handler, QWidget* parent,
                       std::optional<tFlashDrive> flash = std::nullopt);

} // namespace PelkCreation
