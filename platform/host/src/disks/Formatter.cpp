// The formatter: a zero pass over the volume with progress (full format), then the file
// system's own mkfs on the exported volume file (through a loop device where there is one),
// then the letter's file system mounted again.
#include "disks/DiskSystem.h"
#include "disks/LoopDevice.h"

#include "Log.h"
#include "host/ErrorCodes.h"

#include <algorithm>
#include <sys/stat.h>
#include <vector>

namespace Host::Disks {

namespace {

constexpr uint32_t CommandProgress = 0;
constexpr uint32_t CommandDone = 11;
constexpr uint32_t CommandStructureProgress = 15;

} // namespace

FormatJob::~FormatJob() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void FormatJob::post(FormatEvent event) {
    std::lock_guard lock(m_lock);
    m_events.push_back(event);
    m_ready.notify_all();
}

bool FormatJob::next(uint32_t timeoutMs, FormatEvent& event, bool& finished) {
    std::unique_lock lock(m_lock);
    if (!m_ready.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                          [this] { return m_taken < m_events.size(); })) {
        return false;
    }
    event = m_events[m_taken++];
    finished = event.command == CommandDone;
    return true;
}

std::shared_ptr<FormatJob> DiskSystem::startFormat(char letter, const std::string& format,
                                                   const std::string& label, bool quick,
                                                   const ClientIdentity& who, uint32_t& error) {
    if (format != "FAT" && format != "FAT32" && format != "NTFS" && format != "EXT4") {
        error = WinError::InvalidParameter;
        return nullptr;
    }
    std::pair<uid_t, gid_t> owner;
    {
        std::lock_guard lock(m_lock);
        auto it = m_letters.find(letter);
        if (it == m_letters.end()) {
            error = WinError::PathNotFound;
            return nullptr;
        }
        if (!m_volumes.lengthOf(it->second.device)) {
            error = WinError::NotReady;
            return nullptr;
        }
        owner = {it->second.uid, it->second.gid};
    }
    (void)who; // the file system belongs to the disk's owner, whoever formats it
    auto job = std::make_shared<FormatJob>();
    job->m_letter = letter;
    job->m_format = format;
    job->m_label = label;
    job->m_quick = quick;
    job->m_uid = owner.first;
    job->m_gid = owner.second;
    FormatJob* raw = job.get();
    job->m_thread = std::thread([this, raw] { runFormat(*raw); });
    error = WinError::Success;
    return job;
}

void DiskSystem::runFormat(FormatJob& job) {
    auto fail = [&job](const char* why) {
        logLine("format of %c: failed: %s", job.m_letter, why);
        job.post({CommandDone, 0});
    };
    DEVICE_OBJECT* device = nullptr;
    {
        std::lock_guard lock(m_lock);
        auto it = m_letters.find(job.m_letter);
        if (it == m_letters.end() || !unmountLocked(it->second, true)) {
            return fail("no such drive");
        }
        device = it->second.device;
        it->second.kind = FsKind::None;
    }
    auto length = m_volumes.lengthOf(device);
    if (!length) {
        return fail("no medium");
    }
    job.post({CommandProgress, 0});
    if (!job.m_quick) {
        constexpr size_t Chunk = 4u << 20;
        std::vector<uint8_t> zeros(Chunk, 0);
        uint32_t reported = 0;
        for (uint64_t done = 0; done < *length;) {
            size_t size = static_cast<size_t>(std::min<uint64_t>(Chunk, *length - done));
            if (m_volumes.writeDevice(device, zeros.data(), size, done) != 0) {
                return fail("write error");
            }
            done += size;
            auto percent = static_cast<uint32_t>(done * 100 / *length);
            if (percent != reported) {
                reported = percent;
                job.post({CommandProgress, percent});
            }
        }
    }
    job.post({CommandStructureProgress, 0});
    std::string error;
    std::string image = exportPath(device);
    if (image.empty()) {
        return fail("no exported volume");
    }
    {
        // The tools write their structures a sector at a time; through a loop device those
        // writes gather in its block cache and reach the volume in large requests when the
        // tool flushes. Without loop devices the tool writes the exported file itself.
        LoopDevice loop;
        std::string why;
        const bool looped = loop.attach(image, false, why);
        if (!makeFileSystem(job.m_format, looped ? loop.path() : image, *length, job.m_label,
                            job.m_uid, job.m_gid, error)) {
            return fail(error.c_str());
        }
    }
    job.post({CommandStructureProgress, 0});
    bool mounted = false;
    {
        std::lock_guard lock(m_lock);
        auto it = m_letters.find(job.m_letter);
        if (it != m_letters.end() && it->second.device == device) {
            std::string why;
            if (!mountLocked(job.m_letter, it->second, why)) {
                logLine("format of %c: not mounted: %s", job.m_letter, why.c_str());
            }
            mounted = it->second.mount.mounted;
            if (mounted && job.m_format == "EXT4") {
                // A fresh ext4 root is its owner's alone, as FAT and NTFS disks are.
                ::chmod(it->second.mount.path.c_str(), 0700);
            }
        }
    }
    logLine("format of %c: %s done%s", job.m_letter, job.m_format.c_str(),
            mounted ? ", mounted" : "");
    job.post({CommandDone, 1});
}

} // namespace Host::Disks
