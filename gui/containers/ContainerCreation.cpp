#include "ContainerCreation.h"

#include "CipherChange.h"
#include "ContainerLists.h"
#include "ContainerLock.h"
#include "DriveControlAccess.h"
#include "FileHandle.h"
#include "FillPieces.h"
#include "FormatProgress.h"
#include "HeaderOperations.h"
#include "KeyfilePassword.h"
#include "RandomFill.h"
#include "RecodeJournal.h"

#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/Translate.h"
#include "drivecontrol/IPelkDriveControl.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace PelkContainers {

using PelkDrive::IPelkDriveControl;
using PelkUtilities::translate;

namespace {

constexpr uint64_t Megabyte = 1048576;
constexpr size_t FillPiece = Megabyte; // a progress step each
constexpr size_t FillDepth = 4;        // pieces being written at a time

// A page-aligned block, as writes past the page cache need.
class AlignedBuffer final {
public:
    explicit AlignedBuffer(size_t size)
        : m_data(static_cast<uint8_t*>(std::aligned_alloc(4096, size))) {}
    ~AlignedBuffer() { std::free(m_data); }
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    uint8_t* data() const { return m_data; }

private:
    uint8_t* m_data;
};

// The state of the running creation: one at a time, on the UI thread.
struct CreationState {
    ContainerParams* params = nullptr;
    IPelkDriveControl* control = nullptr;
    KeySlot slot{};
    tCreationEnvironment environment;
    // The file this run made (device and inode), and whether its disk is mounted now: a run
    // that fails removes what it made and nothing else.
    std::optional<std::pair<dev_t, ino_t>> createdFile;
    bool mounted = false;
    // The new file's header, sealed while the fill runs (its key derivation takes a good part
    // of the fill's time); in place before the disk is mounted.
    std::future<tHeaderResult> sealing;
};

CreationState& state() {
    static CreationState current;
    return current;
}

void showError(IBuilder* builder, const std::string& english) {
    PelkUtilities::messageBox(builder->getWindow(), translate(english), translate("Error"),
                              PelkUtilities::MbOk | PelkUtilities::MbIconError);
}

// "Error occured while mounting container\r\n%s" with the drive control's reason.
void showMountError(IBuilder* builder, uint32_t code) {
    std::string text = translate("Error occured while mounting container\r\n%s");
    const std::string reason = translate(driveErrorDescription(code));
    if (const size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, reason);
    PelkUtilities::messageBox(builder->getWindow(), text, translate("Error"),
                              PelkUtilities::MbOk | PelkUtilities::MbIconError);
}

// createStorage's progress: the builder's bar, and Cancel.
class tCallback final : public tStorageProgress {
public:
    explicit tCallback(IBuilder* builder) : m_builder(builder) {}
    bool step(int percent) override {
        m_builder->setProgress(percent);
        m_builder->processMessages();
        m_cancelled = m_builder->isCancelled();
        return !m_cancelled;
    }
    bool cancelled() const { return m_cancelled; }

private:
    IBuilder* m_builder;
    bool m_cancelled = false;
};

void addTask(IBuilder& builder, const char* label, bool (*task)(IBuilder*)) {
    builder.addTask(translate(label).c_str(), task);
}

bool addTasksFor(const ContainerParams& params, IBuilder& builder) {
    switch (params.kind) {
    case KindFile:
        addTask(builder, "Allocating container", createContainer);
        if (params.fill)
            addTask(builder, "Filling container with random data", fillContainer);
        addTask(builder, "Mounting container", mountNewContainer);
        addTask(builder, "Formatting container", formatContainer);
        if (!params.mountAfterCreation)
            addTask(builder, "Unmounting container", unmountNewContainer);
        return true;
    case KindRam:
        addTask(builder, "Allocating RAM container", allocateRamContainer);
        addTask(builder, "Formatting container", formatContainer);
        return true;
    case KindSubcontainer:
        addTask(builder, "Allocating subcontainer", createSubcontainer);
        if (params.fill)
            addTask(builder, "Filling subcontainer with random data", fillContainer);
        addTask(builder, "Mounting subcontainer", mountNewContainer);
        addTask(builder, "Formatting subcontainer", formatContainer);
        if (!params.mountAfterCreation)
            addTask(builder, "Unmounting subcontainer", unmountNewContainer);
        return true;
    default:
        return false;
    }
}

void setTemplate(const ContainerParams& params) {
    KeySlot& slot = state().slot;
    std::memset(&slot, 0, sizeof slot);
    slot.dataOffset = 0;
    slot.dataSize = static_cast<uint64_t>(static_cast<int64_t>(params.size)) * Megabyte;
    slot.driveLetter = params.letter;
    slot.cipherId = static_cast<uint32_t>(params.cipherId);
    std::memcpy(slot.storedKey, params.key.data(), sizeof slot.storedKey);
}

// The chosen file-system text up to its first space: "NTFS (Recommended)" is "NTFS".
std::string fileSystemName(const std::string& choice) {
    return choice.substr(0, choice.find(' '));
}

// Waits for the header sealed beside the fill; false (with the message when `report`) when
// it could not be stored.
bool finishSealing(IBuilder* builder, bool report) {
    CreationState& current = state();
    if (!current.sealing.valid())
        return true;
    if (current.sealing.get())
        return true;
    if (report)
        showError(builder, "Can not create container");
    return false;
}

// A failed file creation leaves no half-made container behind: its disk unmounted, the file
// this run made removed, provided it is still the same file.
void removeWhatFailed(CreationState& current) {
    if (!current.createdFile || current.params == nullptr)
        return;
    if (current.mounted && current.control != nullptr &&
        !current.control->unmountDisk(current.control->getLastMountedLetter(), true))
        return; // still in use: kept rather than pulled from under its disk
    struct stat now {};
    const std::string& path = current.params->path;
    if (::lstat(path.c_str(), &now) == 0 && now.st_dev == current.createdFile->first &&
        now.st_ino == current.createdFile->second)
        ::unlink(path.c_str());
}

class WaitCursor final {
public:
    explicit WaitCursor(const std::function<void(bool)>& show) : m_show(show) {
        if (m_show)
            m_show(true);
    }
    ~WaitCursor() {
        if (m_show)
            m_show(false);
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    const std::function<void(bool)>& m_show;
};

} // namespace

void setCreationEnvironment(tCreationEnvironment environment) {
    state().environment = std::move(environment);
}

const KeySlot& slotTemplate() {
    return state().slot;
}

bool runContainerCreation(ContainerParams& params, HWND parent) {
    CreationState& current = state();
    const WaitCursor cursor(current.environment.waitCursor);

    std::string effective = deriveKeyfilePassword(params.password, params.keyfile);
    wipeString(params.password);
    params.password = std::move(effective);

    // A size of zero or less would make an empty or absurd data area; an unknown kind would
    // "succeed" with nothing done.
    if (params.size <= 0 || params.kind < KindFile || params.kind > KindSubcontainer)
        return false;

    // The driver takes passwords of fewer bytes: a longer one would make a header no mount
    // opens. Refused before anything is written.
    if (params.password.size() > MaxPasswordBytes)
        return false;

    current.params = &params;
    current.control = driveControl();
    current.createdFile.reset();
    current.mounted = false;
    auto finish = [&](bool result) {
        if (current.sealing.valid())
            current.sealing.wait(); // a run stopped before the fill ended: it still writes
        current.sealing = {};
        if (!result)
            removeWhatFailed(current);
        current.params = nullptr;
        current.createdFile.reset();
        current.mounted = false;
        return result;
    };
    if (current.control == nullptr || !current.environment.createBuilder)
        return finish(false);
    setTemplate(params);

    PelkUtilities::RefPtr<IBuilder> builder = current.environment.createBuilder();
    if (!builder)
        return finish(false);
    addTasksFor(params, *builder);
    builder->setCancelQuestion(translate("Are you sure to cancel operation ?").c_str());
    const bool completed = builder->run(parent, translate("Creating container...").c_str());

    if (completed) {
        if (IContainerLists* lists = containerLists(); lists != nullptr) {
            if (params.addToFavourites && params.kind != KindRam &&
                !lists->isFavourite(params.path))
                lists->addFavourite(params.path);
            if (params.mountAtStartup) {
                lists->addStartup(params.path);
                lists->save();
            }
        }
    }
    builder.reset();
    return finish(completed);
}

bool createContainer(IBuilder* builder) {
    CreationState& current = state();
    PelkUtilities::translateWindow(builder->getWindow());
    tHeaderImage image;
    image.slotIndex = 0;
    image.slot() = current.slot;
    builder->setStageText(translate("Creating file container...").c_str());
    builder->enableCancel(true);

    tCallback progress(builder);
    struct stat before {};
    const bool existed = ::lstat(current.params->path.c_str(), &before) == 0;
    // With the fill, the slot is sealed beside it; the file is removed if that fails.
    const bool sealLater = current.params->fill;
    const char* password = current.params->password.c_str();
    errno = 0;
    const bool created = static_cast<bool>(
        createStorage(image, current.params->path, sealLater ? nullptr : password, &progress));
    const int reason = errno; // the system's word on why the file could not be made
    struct stat after {};
    if (!existed && ::lstat(current.params->path.c_str(), &after) == 0)
        current.createdFile = std::make_pair(after.st_dev, after.st_ino);
    if (!created) {
        std::string text = translate("Can not create container");
        if (reason != 0 && !progress.cancelled())
            text += "\r\n" + current.params->path + ":\r\n" + std::strerror(reason);
        PelkUtilities::messageBox(builder->getWindow(), text, translate("Error"),
                                  PelkUtilities::MbOk | PelkUtilities::MbIconError);
        return false;
    }
    current.slot = image.slot();
    if (sealLater) {
        auto sealed = std::make_shared<tHeaderImage>();
        sealed->slotIndex = 0;
        sealed->slot() = image.slot();
        current.sealing =
            std::async(std::launch::async, [sealed, path = current.params->path, password] {
                return storeSlot(*sealed, path, password);
            });
    }
    return true;
}

bool createSubcontainer(IBuilder* builder) {
    CreationState& current = state();
    PelkUtilities::translateWindow(builder->getWindow());
    builder->setStageText(translate("Creating subcontainer...").c_str());

    tHeaderImage target;
    tHeaderImage probe;
    const std::string& path = current.params->path;
    const char* password = current.params->password.c_str();
    // A change in flight owns the header: a new slot now would be lost or break its resume.
    if (CRecodeJournal::exists(path)) {
        showError(builder, PendingChangeMessage);
        return false;
    }
    // Held from reading the header to writing the slot: another subcontainer made at the same
    // moment would take the same free slot, and a mount or a change would meet a growing file.
    CContainerLock lock;
    switch (lock.acquire(path)) {
    case tLockResult::Held:
        break;
    case tLockResult::InUse:
        showError(builder,
                  "Source container that you have selected\r\nfor creating subcontainer is "
                  "used.\r\nPlease unmount it and try again");
        return false;
    case tLockResult::CannotOpen:
        showError(builder, "Can not create subcontainer");
        return false;
    }
    const std::string held = lock.lockedPath();
    if (openAnySlot(password, probe, held)) {
        showError(builder, "Password you entered is already used in this container");
        return false;
    }
    // probe now holds the file's header in stored form (or zeros if it could not be read).
    const int index = findFreeSlot(probe);
    if (index < 0) {
        showError(builder, "There are too many subcontainers in this container");
        return false;
    }
    // Slot 0 free means the file is no container (or could not be read): slot 0 would recreate
    // it and lose whatever the person keeps there.
    if (index == 0) {
        showError(builder, "Can not create subcontainer");
        return false;
    }
    target.slotIndex = index;
    target.slot() = current.slot;
    if (!createStorage(target, held, password, nullptr)) {
        showError(builder, "Can not create subcontainer");
        return false;
    }
    current.slot = target.slot();
    return true;
}

bool allocateRamContainer(IBuilder* builder) {
    CreationState& current = state();
    PelkUtilities::translateWindow(builder->getWindow());
    builder->setStageText(translate("Allocating RAM container...").c_str());
    const KeySlot& slot = current.slot;
    if (!current.control->mountContainer(static_cast<char>(slot.driveLetter),
                                         static_cast<uint32_t>(slot.dataSize),
                                         static_cast<uint32_t>(slot.dataSize >> 32), slot.cipherId,
                                         current.params->password.c_str(), slot.storedKey,
                                         VDisk::StoreKindMemory, 0, 0, false, "")) {
        showMountError(builder, driveLastError());
        return false;
    }
    return true;
}

namespace {

bool fillDataArea(IBuilder* builder) {
    CreationState& current = state();
    builder->enableCancel(true);
    builder->setStageText(translate("Filling container with random data...").c_str());

    // Aligned pieces go past the page cache, as the disk will be used; the unaligned head and
    // tail of the area, and everything where the file system refuses direct writes, the cached
    // way.
    const std::string& path = current.params->path;
    FileHandle cached(openContainerFile(path, O_WRONLY));
    FileHandle direct(openContainerFile(path, O_WRONLY | O_DIRECT));
    if (!cached.valid()) {
        showError(builder, "Can not open container");
        return false;
    }
    std::vector<std::unique_ptr<AlignedBuffer>> buffers;
    for (size_t i = 0; i < FillDepth; ++i) {
        buffers.push_back(std::make_unique<AlignedBuffer>(FillPiece));
        if (!buffers.back()->data()) {
            showError(builder, "Can not open container");
            return false;
        }
    }
    CRandomFill stream;
    if (!stream.seed()) {
        showError(builder, "Can not write random data to container");
        return false;
    }

    // Writers share both handles; `direct` stays open until they are all done.
    std::atomic<bool> directRefused{!direct.valid()};
    auto writePiece = [&cached, &direct, &directRefused](const uint8_t* data, tFillPiece piece) {
        if (piece.direct && !directRefused) {
            if (direct.writeAt(data, piece.length, piece.offset))
                return true;
            if (errno != EINVAL)
                return false;
            directRefused = true; // a file system that takes no direct writes of this shape
        }
        return cached.writeAt(data, piece.length, piece.offset);
    };
    // Several pieces on their way to the disk while the next is made: the disk gets requests
    // back to back, as it does from a deeper queue.
    const uint64_t start = current.slot.dataOffset;
    const uint64_t total = current.slot.dataSize;
    const uint64_t end = start + total;
    std::vector<std::future<bool>> pending(FillDepth);
    bool cancelled = false;
    bool written = true;
    uint8_t edge[FillAlignment];
    for (uint64_t at = start, turn = 0; at < end; ++turn) {
        const tFillPiece piece = fillPieceAt(at, start, end, FillPiece);
        if (!piece.direct) {
            // The area's unaligned head or tail: under a page, written as it comes.
            if (!stream.fill(edge, piece.length) || !cached.writeAt(edge, piece.length, at)) {
                written = false;
                break;
            }
            at += piece.length;
            continue;
        }
        builder->processMessages();
        builder->setProgress(static_cast<int>((at - start) * 100 / total));
        if (builder->isCancelled()) {
            cancelled = true;
            break;
        }
        // The buffer's previous piece has to be on the disk before it is made anew.
        std::future<bool>& slot = pending[turn % FillDepth];
        if (slot.valid() && !slot.get()) {
            written = false;
            break;
        }
        uint8_t* data = buffers[turn % FillDepth]->data();
        if (!stream.fill(data, piece.length)) {
            written = false;
            break;
        }
        slot = std::async(std::launch::async, writePiece, data, piece);
        at += piece.length;
    }
    for (std::future<bool>& slot : pending) {
        if (slot.valid() && !slot.get())
            written = false;
    }
    // One flush at the end covers the pieces of both ways: they are the same file.
    written = written && (cancelled || ::fdatasync(cached.get()) == 0);
    written = direct.close() && written;
    written = cached.close() && written;
    builder->enableCancel(false);
    if (cancelled)
        return false;
    // A fill that silently stopped would leave the user believing the area is covered.
    if (!written) {
        showError(builder, "Can not write random data to container");
        return false;
    }
    return true;
}

} // namespace

bool fillContainer(IBuilder* builder) {
    const bool filled = fillDataArea(builder);
    // A cancelled or failed fill has said what there is to say.
    const bool sealed = finishSealing(builder, filled);
    return filled && sealed;
}

bool mountNewContainer(IBuilder* builder) {
    CreationState& current = state();
    builder->setStageText(translate("Mounting container...").c_str());
    tHeaderImage image;
    if (const tHeaderResult mounted =
            mountAnySlot(current.params->password.c_str(), image, current.params->path, false, 0);
        !mounted) {
        showMountError(builder, mounted.error());
        return false;
    }
    current.mounted = true;
    return true;
}

bool formatContainer(IBuilder* builder) {
    CreationState& current = state();
    builder->setStageText(translate("Formatting container...").c_str());
    const std::string fileSystem = fileSystemName(current.params->fileSystem);
    const char letter = current.control->getLastMountedLetter();
    tFormatCallback callback(builder);
    // A zero pass would overwrite the random data the fill has just written, and free space
    // would then stand out from a subcontainer's area: after a fill only the file system's
    // structures are written.
    const bool filled = current.params->fill && current.params->kind != KindRam;
    const char* label = current.params->volumeLabel.c_str();
    const bool formatted =
        filled ? current.control->formatDiskQuick(letter, fileSystem.c_str(), label, &callback)
               : current.control->formatDisk(letter, fileSystem.c_str(), label, &callback);
    if (formatted)
        return true;
    const auto& dialog = current.environment.formatDialog;
    if (dialog && dialog(builder->getWindow(), letter))
        return true;
    showError(builder, "Can not format container");
    unmountNewContainer(builder);
    return false;
}

bool unmountNewContainer(IBuilder* builder) {
    CreationState& current = state();
    builder->setStageText(translate("Unmounting container...").c_str());
    const bool unmounted =
        current.control->unmountDisk(current.control->getLastMountedLetter(), true);
    if (unmounted)
        current.mounted = false;
    return unmounted;
}

} // namespace PelkContainers
