// Creating a container: the tasks that allocate, fill, mount, format and unmount it, run one
// after another by the utility library's builder.
#pragma once

#include "ContainerParams.h"
#include "HeaderImage.h"

#include "PelkUtilities/IBuilder.h"
#include "PelkUtilities/RefPtr.h"

#include <cstddef>
#include <functional>

namespace PelkContainers {

// The longest password a container takes, in bytes: the driver reads passwords into 4 KiB with
// their terminator.
constexpr size_t MaxPasswordBytes = 4095;

using PelkUtilities::HWND;
using PelkUtilities::IBuilder;

// What the creation takes from the program around it.
struct tCreationEnvironment {
    // The utility library's createBuilder.
    std::function<PelkUtilities::RefPtr<IBuilder>()> createBuilder;
    // Shows (true) and removes (false) the wait cursor; may be empty.
    std::function<void(bool busy)> waitCursor;
    // The platform's own format dialog for a drive, tried when formatDisk fails; true when
    // the drive was formatted. Empty where there is none.
    std::function<bool(HWND window, char letter)> formatDialog;
};

void setCreationEnvironment(tCreationEnvironment environment);

// Runs the tasks for params.kind; true when every task succeeded. params.password becomes the
// effective password (keyfile applied) when the creation starts.
bool runContainerCreation(ContainerParams& params, HWND parent = nullptr);

// The tasks. They work on the current parameters and the slot template of the running
// creation.
bool createContainer(IBuilder* builder);
bool createSubcontainer(IBuilder* builder);
bool allocateRamContainer(IBuilder* builder);
bool fillContainer(IBuilder* builder);
bool mountNewContainer(IBuilder* builder);
bool formatContainer(IBuilder* builder);
bool unmountNewContainer(IBuilder* builder);

// The slot that describes the container being (or last) created.
const KeySlot& slotTemplate();

} // namespace PelkContainers
