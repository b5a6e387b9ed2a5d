// Volume and drive-letter requests of user-mode clients.
#include "Call.h"
#include "disks/DiskSystem.h"
#include "host/ErrorCodes.h"
#include "kernel/Strings.h"

namespace Host {

using HostProtocol::argsOf;
using HostProtocol::LetterArgs;
using HostProtocol::Op;
using HostProtocol::ValueArgs;

namespace {

// Flag bits of a DefineDosDevice request. RemoveDefinition wins over RawTargetPath when both are
// set. With neither bit set, the request is refused.
constexpr uint32_t RawTargetPath = 0x1;
constexpr uint32_t RemoveDefinition = 0x2;

// Lets a format job sit in a session's handle table under the caller's uid, so later
// NextFormatEvent calls can reach it. The handle shares ownership of the job.
class FormatHandle final : public HostObject {
public:
    FormatHandle(uid_t owner, std::shared_ptr<Disks::FormatJob> job)
        : HostObject(ObjectKind::FormatJob, owner), m_job(std::move(job)) {}
    Disks::FormatJob& job() { return *m_job; }

private:
    std::shared_ptr<Disks::FormatJob> m_job;
};

// Turns a WinError result into the reply: Success succeeds the call, and any other code fails it
// with that code.
void done(Call& call, uint32_t error) {
    if (error == WinError::Success) {
        call.succeed();
    } else {
        call.fail(error);
    }
}

void nextFormatEvent(Call& call) {
    auto handle = call.object<FormatHandle>(ObjectKind::FormatJob);
    if (!handle) {
        return;
    }
    Disks::FormatEvent event;
    bool finished = false;
    // The client's wait is capped at 1000, so a request for 5000 waits 1000 while one for 200
    // waits 200. The handler thread is therefore never held long per call.
    uint32_t timeout =
        static_cast<uint32_t>(std::min<uint64_t>(argsOf<ValueArgs>(call.request).value, 1000));
    if (!handle->job().next(timeout, event, finished)) {
        call.fail(WinError::Timeout);
        return;
    }
    // The reply carries the event's command and value, then a third value that is 1 once the job
    // has finished.
    call.reply.values[0] = event.command;
    call.reply.values[1] = event.value;
    call.reply.values[2] = finished ? 1 : 0;
    call.succeed();
}

} // namespace

void handleVolumeRequest(Call& call) {
    Disks::DiskSystem* disks = call.host.disks;
    if (!disks) {
        call.fail(WinError::NotReady);
        return;
    }
    auto op = static_cast<Op>(call.request.op);
    // Served before the group check, because it acts only on a format handle that must already be
    // in the caller's session.
    if (op == Op::NextFormatEvent) {
        nextFormatEvent(call);
        return;
    }
    // Letters change what every user sees: root and the instance's group only. An account
    // outside it learns nothing, not even which letters are taken.
    if (!call.host.access.mayOpen(call.who(), 0)) {
        call.fail(WinError::AccessDenied);
        return;
    }
    if (op == Op::LogicalDrives) {
        call.reply.values[0] = disks->logicalDrives();
        call.succeed();
        return;
    }
    // The name is either a letter such as "d:", or a volume name that ownerOf resolves through its
    // link.
    if (op == Op::VolumeOwner) {
        uid_t owner = 0;
        if (!disks->ownerOf(Kernel::toUtf16(call.name), owner)) {
            call.fail(WinError::FileNotFound);
        } else if (!AccessPolicy::mayActFor(call.who(), owner)) {
            call.fail(WinError::AccessDenied); // whose it is, is no business of another member
        } else {
            call.reply.values[0] = owner;
            call.succeed();
        }
        return;
    }
    // Only uppercase letters pass: 'c' fails with InvalidName, even for operations that are listed
    // below.
    const auto args = argsOf<LetterArgs>(call.request);
    char letter = static_cast<char>(args.letter);
    if (letter < 'A' || letter > 'Z') {
        call.fail(WinError::InvalidName);
        return;
    }
    // What changes or destroys a disk is for its owner and root only.
    const bool actsOnDisk = op == Op::SetVolumeLabel || op == Op::StartFormat ||
                            op == Op::DeleteMountPoint ||
                            (op == Op::DefineDosDevice && (args.flags & RemoveDefinition));
    if (actsOnDisk) {
        if (uint32_t error = disks->mayUseLetter(letter, call.who()); error != WinError::Success) {
            call.fail(error);
            return;
        }
    }
    switch (op) {
    case Op::DefineDosDevice: {
        uint32_t flags = static_cast<uint32_t>(args.flags);
        if (flags & RemoveDefinition) {
            done(call, disks->removeLetter(letter));
        } else if (flags & RawTargetPath) {
            done(call, disks->defineLetter(letter, Kernel::toUtf16(call.name), call.who()));
        } else {
            done(call, WinError::InvalidParameter); // DOS path targets (subst) are not kept
        }
        return;
    }
    case Op::SetMountPoint:
        done(call, disks->setMountPoint(letter, call.name, call.who()));
        return;
    case Op::DeleteMountPoint:
        done(call, disks->removeLetter(letter));
        return;
    case Op::GetVolumeName: {
        std::string name;
        uint32_t error = disks->volumeNameOf(letter, name);
        if (error == WinError::Success) {
            call.replyData = name;
        }
        done(call, error);
        return;
    }
    case Op::VolumeInfo: {
        Disks::VolumeDetails details;
        uint32_t error = disks->details(letter, details);
        if (error == WinError::Success) {
            call.reply.values[0] = details.serial;
            call.reply.values[1] = details.readOnly ? 1 : 0;
            // The label and the file system name, split by a NUL, as in "DATA" NUL "NTFS".
            call.replyData = details.label + '\0' + details.fileSystem;
        }
        done(call, error);
        return;
    }
    case Op::SetVolumeLabel:
        done(call, disks->setLabel(letter, call.name));
        return;
    case Op::StartFormat: {
        uint32_t error = 0;
        auto job =
            disks->startFormat(letter, call.name, call.data, args.flags != 0, call.who(), error);
        if (!job) {
            call.fail(error);
            return;
        }
        call.reply.handle =
            call.session.handles().insert(std::make_shared<FormatHandle>(call.who().uid, job));
        call.succeed();
        return;
    }
    // An unknown operation only gets here after a valid letter, so it may first fail with
    // InvalidName.
    default:
        call.fail(WinError::InvalidFunction);
    }
}

} // namespace Host
