// The read/write path: admission, the stores, the queue and the worker.
#include "DriverFixture.h"

#include "ServeHook.h"

#include "cipher/BlockCipher.h"

#include "kernel/ControlCodes.h"
#include "shared/CipherIds.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>
#include <sys/resource.h>
#include <thread>

namespace DriverTest {
namespace {

using namespace VDisk;
using namespace std::chrono_literals;

// Holds the volume's worker inside a request until released.
class WorkerGate final {
public:
    // Registers this gate as the one the static hook reaches and installs that hook as the
    // driver's serve hook. Because `current` is a single static pointer, only one gate can be in
    // effect at a time. It must exist before the request it is meant to hold is started.
    WorkerGate() {
        current = this;
        Driver::setServeHook(&WorkerGate::hook);
    }
    // Releases first so that a worker parked in `hook` can leave its wait. Only then are the hook
    // and `current` cleared, so the gate is not destroyed while a worker is still blocked on its
    // mutex.
    ~WorkerGate() {
        release();
        Driver::setServeHook(nullptr);
        current = nullptr;
    }
    // Waits up to 30 seconds for the hook to be entered once. On timeout, the assertion fails the
    // test and returns from this function only, so the caller carries on.
    void waitUntilHeld() {
        std::unique_lock lock(m_mutex);
        ASSERT_TRUE(m_changed.wait_for(lock, 30s, [&] { return m_held; }));
    }
    // Once opened, the gate is never closed again: `m_open` stays true. The first served request
    // is held, and every later call to `hook` passes straight through.
    void release() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    // Runs on the worker for a request; its argument is ignored. It marks the gate held, wakes
    // `waitUntilHeld`, then blocks under the same mutex until `release` sets `m_open`. Requests
    // that arrive meanwhile stay behind the one being held. With no gate installed, it returns at
    // once.
    static void hook(int32_t) {
        WorkerGate* gate = current;
        if (gate == nullptr)
            return;
        std::unique_lock lock(gate->m_mutex);
        gate->m_held = true;
        gate->m_changed.notify_all();
        gate->m_changed.wait(lock, [&] { return gate->m_open; });
    }

    // An inline static, shared by every instance; the hook is a plain function and can reach the
    // gate only through this pointer.
    static inline WorkerGate* current = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Set by the worker inside `hook`; read by `waitUntilHeld`.
    bool m_held = false;
    // Set by `release` and never cleared.
    bool m_open = false;
};

// Lowers the process's file size limit for a scope; writes past it fail instead of raising
// the signal.
class FileSizeLimit final {
public:
    // Saves the current limit and the `SIGXFSZ` handler, then ignores that signal. A write past
    // the limit then returns an error instead of ending the process. Only the soft limit is
    // lowered; the hard limit is kept. If `setrlimit` fails, the `EXPECT` records it and the scope
    // goes on without a limit.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lowered), 0);
    }
    // Puts back the saved limit and then the saved signal handler, so writes after the scope are
    // no longer cut short.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }
    // Not copyable: a copy's destructor would restore the limit and the handler a second time.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_signal)(int) = nullptr;
};

class VolumeIo : public DriverFixture {
protected:
    // Every test starts with the driver loaded through the fixture.
    void SetUp() override {
        DriverFixture::SetUp();
        load();
    }

    // Each call creates a new container, named from an increasing counter, and `m_container` names
    // the latest one. The file is `offset + size + 8192` bytes long; for example, the default 1
    // MiB at offset 0 gives 1056768 bytes. The password and the key pattern 77 are the ones the
    // tests later rebuild to compute the expected stored bytes. Returns the volume number for
    // drive 'Q'.
    uint32_t mountFile(uint32_t cipherId, uint64_t size = 1 << 20, uint64_t offset = 0,
                       bool readOnly = false) {
        m_container = makeContainer("c" + std::to_string(m_count++) + ".qvc", offset + size + 8192);
        MountOrder order;
        order.path = m_container;
        order.size = size;
        order.offset = offset;
        order.cipherId = cipherId;
        order.password = "volume password";
        fillPattern(order.storedKey, sizeof(order.storedKey), 77);
        order.readOnly = readOnly;
        return reserveAndMount('Q', order);
    }

    // Queries drive 'Q'. If the query fails, the `EXPECT` records it and a zeroed struct is
    // returned, so the counters read as 0.
    VDiskQuery stats() {
        VDiskQuery q{};
        EXPECT_EQ(query('Q', q), STATUS_SUCCESS);
        return q;
    }

    // Polls the way a client would see it: the volume reports no media once detached.
    void waitUntilDetached(uint32_t n) {
        // Used only as an output buffer; its contents are never read.
        Disk::DISK_GEOMETRY g;
        // The deadline is checked on every round, so a volume that never detaches fails the test
        // after 30 seconds instead of hanging.
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (volumeControl(n, Disk::IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g, sizeof(g)) !=
               STATUS_NO_MEDIA_IN_DEVICE) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(1ms);
        }
    }

    // Path of the most recent container; the `readFile` checks compare against this file.
    std::string m_container;
    int m_count = 0;
};

TEST_F(VolumeIo, RangeAndSectorMultiples) {
    // 1000000 is not a multiple of 512. The cases treat 999936 (1953 × 512) as the end, the size
    // rounded down to whole sectors.
    uint32_t n = mountFile(CipherIds::None, 1000000);
    AlignedBuffer buffer(8192);
    struct Case {
        uint64_t offset;
        uint32_t length;
        NTSTATUS status;
    };
    // The case at `UINT64_MAX - 511` (2^64 − 512) with length 1024 would have an end that wraps to
    // 512; it must be refused, not taken as a small range. A zero length at 4096 succeeds and
    // moves nothing.
    const Case cases[] = {
        {999936 - 4096, 4096, STATUS_SUCCESS},           // ends exactly at the end
        {999936 - 3584, 4096, STATUS_INVALID_PARAMETER}, // one sector beyond
        {999936, 512, STATUS_INVALID_PARAMETER},
        {0, 100, STATUS_INVALID_PARAMETER},
        {0, 513, STATUS_INVALID_PARAMETER},
        {UINT64_MAX - 511, 1024, STATUS_INVALID_PARAMETER},
        {4096, 0, STATUS_SUCCESS},
    };
    for (const Case& c : cases) {
        // Preset to 99 so the check below can see that a refusal sets it to 0 and a success sets
        // it to the length. The write's information is not checked.
        uint32_t information = 99;
        EXPECT_EQ(readVolume(n, buffer.data(), c.length, c.offset, &information), c.status)
            << c.offset << " " << c.length;
        EXPECT_EQ(information, c.status == STATUS_SUCCESS ? c.length : 0u);
        EXPECT_EQ(writeVolume(n, buffer.data(), c.length, c.offset, &information), c.status)
            << c.offset << " " << c.length;
    }
    // Only the requests that passed the range checks count.
    VDiskQuery q = stats();
    // Of all the cases, only the first one and the zero-length one are admitted, and they add 4096
    // + 0 bytes in each direction.
    EXPECT_EQ(q.bytesRead, 4096u);
    EXPECT_EQ(q.bytesWritten, 4096u);
}

TEST_F(VolumeIo, NoMediaWithoutStore) {
    AlignedBuffer buffer(512);
    // Volume 2 has no mount in this test, so there is no store behind it.
    EXPECT_EQ(readVolume(2, buffer.data(), 512, 0), STATUS_NO_MEDIA_IN_DEVICE);
    EXPECT_EQ(writeVolume(2, buffer.data(), 512, 0), STATUS_NO_MEDIA_IN_DEVICE);
    uint32_t n = mountFile(CipherIds::None);
    ASSERT_EQ(unmount(int32_t(n)), STATUS_SUCCESS);
    // After unmount the same volume number again has no store.
    EXPECT_EQ(readVolume(n, buffer.data(), 512, 0), STATUS_NO_MEDIA_IN_DEVICE);
}

// Offsets that are sector multiples but not cipher units: refused at admission with a
// cipher of unit 16, admitted with unit 8 and without a cipher.
TEST_F(VolumeIo, CipherUnitsAtAdmission) {
    struct Case {
        uint32_t cipherId;
        NTSTATUS status;
    };
    AlignedBuffer buffer(1024);
    // Offset 520 (0x208) is a multiple of 8 (65 × 8) but not of 16 (32 × 16 + 8). That is why only
    // the 16-byte unit refuses it.
    for (const Case& c :
         {Case{CipherIds::Aes256, STATUS_INVALID_PARAMETER},
          Case{CipherIds::GostSimple, STATUS_SUCCESS}, Case{CipherIds::None, STATUS_SUCCESS}}) {
        SCOPED_TRACE(c.cipherId);
        // A memory store: a file opened for direct transfers would refuse the offset later.
        MountOrder order;
        order.kind = StoreKindMemory;
        order.size = 65536;
        order.cipherId = c.cipherId;
        uint32_t n = reserveAndMount('Q', order);
        Kernel::clearDebugLines();
        // The trace is expected exactly when the request is refused, and it carries the offset
        // 0x208 and the length 0x200.
        EXPECT_EQ(readVolume(n, buffer.data(), 512, 520), c.status);
        EXPECT_EQ(traced("READ FAULT: 0x00000208 (0x00000200) (block size=16"),
                  c.status != STATUS_SUCCESS);
        EXPECT_EQ(writeVolume(n, buffer.data(), 512, 520), c.status);
        EXPECT_EQ(traced("WRITE FAULT: 0x00000208 (0x00000200) (block size=16"),
                  c.status != STATUS_SUCCESS);
        // The requests passed the range checks, so they count even when refused.
        VDiskQuery q = stats();
        // Each pass mounts afresh, so these counters hold only this pass's one read and one write
        // of 512 bytes.
        EXPECT_EQ(q.bytesRead, 512u);
        EXPECT_EQ(q.bytesWritten, 512u);
        // Unmounting frees drive 'Q' for the next pass's `reserveAndMount`.
        ASSERT_EQ(unmount(int32_t(n)), STATUS_SUCCESS);
    }
}

TEST_F(VolumeIo, ReadOnlyVolumeRefusesWrites) {
    // An AES volume of 1 MiB at offset 0, mounted read-only.
    uint32_t n = mountFile(CipherIds::Aes256, 1 << 20, 0, true);
    // A snapshot of the volume's whole data region, used to prove that the refused write left the
    // file unchanged.
    std::vector<uint8_t> before = readFile(m_container, 0, 1 << 20);
    AlignedBuffer buffer(4096);
    uint32_t information = 99;
    // A refused write sets information to 0 and adds nothing to `bytesWritten`. The read that
    // follows is still served and counted.
    EXPECT_EQ(writeVolume(n, buffer.data(), 4096, 0, &information), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(information, 0u);
    EXPECT_EQ(stats().bytesWritten, 0u);
    EXPECT_EQ(readVolume(n, buffer.data(), 4096, 0), STATUS_SUCCESS);
    EXPECT_EQ(stats().bytesRead, 4096u);
    EXPECT_EQ(readFile(m_container, 0, 1 << 20), before);
}

// The stored bytes for every cipher: what the volume writes at dataOffset + position in the
// container is the position mask over the encrypted sector, and reads give the plain back.
TEST_F(VolumeIo, StoredBytesForEveryCipher) {
    // The data region starts 12288 bytes into the container; the bytes before it must stay as they
    // were.
    const uint64_t dataOffset = 3 * 4096;
    const uint64_t position = 65536 - 1024; // crosses a mask period
    const uint32_t length = 8192;
    // Id 0 is taken as storing plain bytes: the `id != 0` branch below is skipped, so the expected
    // bytes are the plain ones.
    for (uint32_t id = 0; id <= 8; ++id) {
        SCOPED_TRACE(id);
        uint32_t n = mountFile(id, 1 << 20, dataOffset);
        std::vector<uint8_t> untouched = readFile(m_container, 0, dataOffset);
        AlignedBuffer plain(length), back(length);
        fillPattern(plain.data(), length, 100 + id);
        ASSERT_EQ(writeVolume(n, plain.data(), length, position), STATUS_SUCCESS);

        std::vector<uint8_t> expected(plain.data(), plain.data() + length);
        // Rebuilds what the store should hold: a cipher keyed with the same password and key
        // pattern as `mountFile`, encryption of the plain bytes, then the position mask applied
        // for this volume position, in that order.
        if (id != 0) {
            Driver::CipherPtr cipher = Driver::createCipher(id);
            ASSERT_TRUE(cipher);
            uint8_t key[StoredKeyBytes];
            fillPattern(key, sizeof(key), 77);
            ASSERT_TRUE(Driver::keyFromPassword(*cipher, "volume password", key));
            ASSERT_TRUE(Driver::encryptRange(*cipher, plain.data(), expected.data(), length));
            Driver::positionMask(expected.data(), position, length);
        }
        EXPECT_EQ(readFile(m_container, dataOffset + position, length), expected);
        // The write must not spill into the header area in front of `dataOffset`.
        EXPECT_EQ(readFile(m_container, 0, dataOffset), untouched);
        // The caller's buffer is never changed by a write.
        std::vector<uint8_t> original(length);
        fillPattern(original.data(), length, 100 + id);
        EXPECT_EQ(std::memcmp(plain.data(), original.data(), length), 0);

        // Reading back through the volume must undo both the mask and the cipher.
        ASSERT_EQ(readVolume(n, back.data(), length, position), STATUS_SUCCESS);
        EXPECT_EQ(std::memcmp(back.data(), plain.data(), length), 0);
        ASSERT_EQ(unmount(int32_t(n)), STATUS_SUCCESS);
    }
}

// Long requests share their cipher work between two threads; the bytes are the same as in
// one call, from aligned and unaligned buffers alike.
TEST_F(VolumeIo, LongRequestsMoveInParts) {
    const uint64_t dataOffset = 4096;
    const uint64_t position = 65536 - 1024;
    // Pieces of the smallest size, the last one short; then larger ones.
    for (uint32_t length : {600u * 1024, (5u << 20) + 512}) {
        for (uint32_t id :
             {CipherIds::None, CipherIds::Aes256, CipherIds::GostGamma, CipherIds::Blowfish448}) {
            // A misalignment of 16 starts both buffers off 512-byte alignment. The blocks carry
            // 4096 spare bytes, so the shifted range stays inside them.
            for (size_t misalign : {size_t(0), size_t(16)}) {
                SCOPED_TRACE(std::to_string(length) + " cipher " + std::to_string(id) +
                             (misalign ? " unaligned" : " aligned"));
                uint32_t n = mountFile(id, 6 << 20, dataOffset);
                AlignedBuffer plainBlock(length + 4096), backBlock(length + 4096);
                uint8_t* plain = plainBlock.data() + misalign;
                uint8_t* back = backBlock.data() + misalign;
                fillPattern(plain, length, 200 + id);
                ASSERT_EQ(writeVolume(n, plain, length, position), STATUS_SUCCESS);

                std::vector<uint8_t> expected(plain, plain + length);
                // `sealSectors` takes the position and yields the stored form in one call; this is
                // the reference the split request must match byte for byte.
                if (id != 0) {
                    Driver::CipherPtr cipher = Driver::createCipher(id);
                    uint8_t key[StoredKeyBytes];
                    fillPattern(key, sizeof(key), 77);
                    ASSERT_TRUE(Driver::keyFromPassword(*cipher, "volume password", key));
                    ASSERT_TRUE(
                        Driver::sealSectors(*cipher, plain, expected.data(), position, length));
                }
                EXPECT_EQ(readFile(m_container, dataOffset + position, length), expected);
                // The caller's buffer is never changed by a write.
                std::vector<uint8_t> original(length);
                fillPattern(original.data(), length, 200 + id);
                EXPECT_EQ(std::memcmp(plain, original.data(), length), 0);
                ASSERT_EQ(readVolume(n, back, length, position), STATUS_SUCCESS);
                EXPECT_EQ(std::memcmp(back, plain, length), 0);
                ASSERT_EQ(unmount(int32_t(n)), STATUS_SUCCESS);
            }
        }
    }
}

// A long encrypted write the store takes only in part fails, and the volume goes on
// serving.
TEST_F(VolumeIo, LongWriteStoredOnlyInPart) {
    const uint32_t length = 1 << 20;
    // A 2 MiB AES volume; its container is 2 MiB + 8192 bytes, so its file is already longer than
    // the limit set below.
    uint32_t n = mountFile(CipherIds::Aes256, 2 << 20);
    AlignedBuffer plain(length);
    fillPattern(plain.data(), length, 5);
    Kernel::clearDebugLines();
    {
        // Writes from 512 KiB on are refused by the file size limit of the process.
        FileSizeLimit limit(512 * 1024);
        EXPECT_EQ(writeVolume(n, plain.data(), length, 0), STATUS_INVALID_PARAMETER);
    }
    EXPECT_TRUE(traced("(!!!) ERROR yyy1"));

    // The same write succeeds once the limit is lifted, which shows the failed write left the
    // volume usable.
    EXPECT_EQ(writeVolume(n, plain.data(), length, 0), STATUS_SUCCESS);
    AlignedBuffer back(length);
    ASSERT_EQ(readVolume(n, back.data(), length, 0), STATUS_SUCCESS);
    EXPECT_EQ(std::memcmp(back.data(), plain.data(), length), 0);
}

// A long encrypted read the store gives only in part fails, and the volume goes on serving.
TEST_F(VolumeIo, LongReadStoredOnlyInPart) {
    uint32_t n = mountFile(CipherIds::Aes256, 2 << 20);
    // Cutting the file to 768 KiB leaves a 1 MiB read at offset 0 only partly backed by data.
    std::filesystem::resize_file(m_container, 768 * 1024);
    AlignedBuffer buffer(1 << 20);
    Kernel::clearDebugLines();
    uint32_t information = 0;
    EXPECT_EQ(readVolume(n, buffer.data(), 1 << 20, 0, &information), STATUS_INVALID_PARAMETER);
    // A failure in the store still reports the full length, unlike refusals at admission, which
    // report 0.
    EXPECT_EQ(information, uint32_t(1 << 20));
    EXPECT_TRUE(traced("(!!!) ERROR yyy0"));
    // The volume goes on serving.
    EXPECT_EQ(readVolume(n, buffer.data(), 4096, 0), STATUS_SUCCESS);
}

TEST_F(VolumeIo, DataSurvivesRemountAndNeedsTheRightKey) {
    uint32_t n = mountFile(CipherIds::Twofish256);
    AlignedBuffer plain(4096), back(4096);
    fillPattern(plain.data(), 4096, 3);
    ASSERT_EQ(writeVolume(n, plain.data(), 4096, 8192), STATUS_SUCCESS);
    ASSERT_EQ(unmount(int32_t(n)), STATUS_SUCCESS);

    // The same settings as `mountFile`, built by hand so that the mount reuses the existing
    // container instead of creating a new one.
    MountOrder order;
    order.path = m_container;
    order.size = 1 << 20;
    order.cipherId = CipherIds::Twofish256;
    order.password = "volume password";
    fillPattern(order.storedKey, sizeof(order.storedKey), 77);
    n = reserveAndMount('Q', order);
    ASSERT_EQ(readVolume(n, back.data(), 4096, 8192), STATUS_SUCCESS);
    EXPECT_EQ(std::memcmp(back.data(), plain.data(), 4096), 0);
    ASSERT_EQ(unmount(int32_t(n)), STATUS_SUCCESS);

    // A wrong password still mounts and reads successfully; only the bytes differ, so nothing at
    // mount checks the key.
    order.password = "wrong";
    n = reserveAndMount('Q', order);
    ASSERT_EQ(readVolume(n, back.data(), 4096, 8192), STATUS_SUCCESS);
    EXPECT_NE(std::memcmp(back.data(), plain.data(), 4096), 0);
}

// Reads that follow one another are read ahead from the file; whatever the order of reads and
// writes, a read gives the volume's bytes as they are at that moment.
TEST_F(VolumeIo, ReadsAheadNeverGiveBytesFromBeforeAWrite) {
    constexpr uint32_t KiB = 1024, MiB = 1024 * 1024;
    constexpr uint64_t Size = 12 * MiB;
    struct Step {
        bool write;
        uint64_t offset;
        uint32_t length;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Builds read steps from `from` up to `to`; the last step is shortened to fit. For example,
    // `sequential(7 MiB, 8 MiB, 4 KiB + 512)` gives 227 steps of 4608 bytes and a last one of
    // 1048576 − 227 × 4608 = 2560 bytes.
    auto sequential = [](uint64_t from, uint64_t to, uint32_t length) {
        std::vector<Step> steps;
        for (uint64_t at = from; at < to; at += length)
            steps.push_back({false, at, uint32_t(std::min<uint64_t>(length, to - at))});
        return steps;
    };
    // Concatenates the step lists in order.
    auto join = [](std::vector<std::vector<Step>> parts) {
        std::vector<Step> all;
        for (auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const std::vector<Case> cases = {
        {"whole volume in 1 MiB reads", sequential(0, Size, MiB)},
        {"small reads served from a piece a long read started",
         join({sequential(0, 2 * MiB, MiB), sequential(2 * MiB, 4 * MiB, 64 * KiB)})},
        {"a write into the piece read ahead", join({sequential(0, 2 * MiB, MiB),
                                                    {{true, 2 * MiB + 4 * KiB, 8 * KiB}},
                                                    sequential(2 * MiB, 5 * MiB, MiB)})},
        {"a write over the piece's first bytes while small reads go on",
         join({sequential(0, 2 * MiB, MiB),
               sequential(2 * MiB, 2 * MiB + 128 * KiB, 64 * KiB),
               {{true, 2 * MiB + 128 * KiB, 512}},
               sequential(2 * MiB + 128 * KiB, 4 * MiB, 64 * KiB)})},
        {"a write elsewhere keeps the piece", join({sequential(0, 2 * MiB, MiB),
                                                    {{true, 10 * MiB, 4 * KiB}},
                                                    sequential(2 * MiB, 4 * MiB, MiB),
                                                    {{false, 10 * MiB, 8 * KiB}}})},
        {"growing, shrinking and jumping back", join({sequential(0, MiB, 128 * KiB),
                                                      sequential(MiB, 7 * MiB, 3 * MiB),
                                                      sequential(7 * MiB, 8 * MiB, 4 * KiB + 512),
                                                      sequential(512 * KiB, 3 * MiB, MiB),
                                                      {{true, 3 * MiB, MiB}},
                                                      sequential(3 * MiB, 6 * MiB, 512 * KiB)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No cipher, so the file holds the volume's bytes unchanged, starting 4096 bytes in.
        uint32_t n = mountFile(CipherIds::None, Size, 4096);
        // `model` holds what the volume should contain. It is written whole first, so every read
        // compares against known bytes.
        std::vector<uint8_t> model(Size);
        fillPattern(model.data(), Size, 31);
        ASSERT_EQ(writeVolume(n, model.data(), uint32_t(Size), 0), STATUS_SUCCESS);
        AlignedBuffer buffer(8 * MiB);
        // The seed increases with each write, so every write puts in bytes that differ from
        // earlier contents and a stale read-ahead would be caught.
        uint32_t seed = 100;
        for (const Step& step : c.steps) {
            SCOPED_TRACE((step.write ? "write at " : "read at ") + std::to_string(step.offset));
            if (step.write) {
                fillPattern(buffer.data(), step.length, seed++);
                ASSERT_EQ(writeVolume(n, buffer.data(), step.length, step.offset), STATUS_SUCCESS);
                // The model is updated only after the write succeeds; later reads in the case are
                // checked against the new bytes.
                std::memcpy(model.data() + step.offset, buffer.data(), step.length);
            } else {
                ASSERT_EQ(readVolume(n, buffer.data(), step.length, step.offset), STATUS_SUCCESS);
                // `ASSERT` ends the case at the first mismatch, so later steps do not pile up
                // failures.
                ASSERT_EQ(std::memcmp(buffer.data(), model.data() + step.offset, step.length), 0);
            }
        }
        ASSERT_EQ(unmount(int32_t(n)), STATUS_SUCCESS);
    }
}

// A piece read ahead that the file could not give never stands in for a read: the read
// itself fails as it would without reading ahead.
TEST_F(VolumeIo, ReadAheadPastACutFileFailsOnlyTheReadsThere) {
    constexpr uint32_t MiB = 1024 * 1024;
    // A 6 MiB AES volume whose file is then cut to 3 MiB. Only the reads at 0, 1 and 2 MiB are
    // backed by data, and the third ends exactly at the cut.
    uint32_t n = mountFile(CipherIds::Aes256, 6 * MiB);
    std::filesystem::resize_file(m_container, 3 * MiB);
    AlignedBuffer buffer(MiB);
    for (uint64_t at = 0; at < 3 * MiB; at += MiB)
        EXPECT_EQ(readVolume(n, buffer.data(), MiB, at), STATUS_SUCCESS) << at;
    // Reads at 3 and 4 MiB lie past the cut and must fail themselves, whatever was read ahead.
    EXPECT_EQ(readVolume(n, buffer.data(), MiB, 3 * MiB), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(readVolume(n, buffer.data(), MiB, 4 * MiB), STATUS_INVALID_PARAMETER);
    // The volume goes on serving, ahead again from the start.
    EXPECT_EQ(readVolume(n, buffer.data(), MiB, 0), STATUS_SUCCESS);
    EXPECT_EQ(readVolume(n, buffer.data(), MiB, MiB), STATUS_SUCCESS);
    ASSERT_EQ(unmount(int32_t(n)), STATUS_SUCCESS);
}

TEST_F(VolumeIo, MemoryStore) {
    MountOrder order;
    order.kind = StoreKindMemory;
    // 262244 bytes is not a whole number of sectors. Reads are expected to work up to 256 KiB
    // (262144 bytes) and no further.
    order.size = 256 * 1024 + 100;
    order.cipherId = CipherIds::Cast256;
    uint32_t n = reserveAndMount('Q', order);
    AlignedBuffer plain(65536), back(65536);
    // A fresh memory volume reads as the decryption of zeros, not as old pool contents.
    ASSERT_EQ(readVolume(n, back.data(), 512, 0), STATUS_SUCCESS);
    fillPattern(plain.data(), 65536, 12);
    // Writes the last 64 KiB before 256 KiB, at offset 196608.
    ASSERT_EQ(writeVolume(n, plain.data(), 65536, 256 * 1024 - 65536), STATUS_SUCCESS);
    ASSERT_EQ(readVolume(n, back.data(), 65536, 256 * 1024 - 65536), STATUS_SUCCESS);
    EXPECT_EQ(std::memcmp(back.data(), plain.data(), 65536), 0);
    // A 512-byte read at 262144 would end at 262656, past 262244, so it is refused.
    EXPECT_EQ(readVolume(n, back.data(), 512, 256 * 1024), STATUS_INVALID_PARAMETER);
}

// Buffers that are not aligned for direct transfers still work.
TEST_F(VolumeIo, UnalignedCallerBuffers) {
    for (uint32_t id : {CipherIds::None, CipherIds::Aes256}) {
        uint32_t n = mountFile(id);
        AlignedBuffer block(3 * 4096);
        // `plain` starts 16 bytes into the block and `back` starts 4616 bytes in; neither is
        // 512-aligned. Their 2048-byte ranges (16–2064 and 4616–6664) do not overlap.
        uint8_t* plain = block.data() + 16;
        uint8_t* back = block.data() + 4096 + 512 + 8;
        fillPattern(plain, 2048, 21);
        ASSERT_EQ(writeVolume(n, plain, 2048, 1024), STATUS_SUCCESS);
        ASSERT_EQ(readVolume(n, back, 2048, 1024), STATUS_SUCCESS);
        EXPECT_EQ(std::memcmp(back, plain, 2048), 0);
        ASSERT_EQ(unmount(int32_t(n)), STATUS_SUCCESS);
    }
}

TEST_F(VolumeIo, StatisticsCountEveryAdmittedTransfer) {
    uint32_t n = mountFile(CipherIds::GostGammaBackLink);
    AlignedBuffer buffer(65536);
    // Writes of 4096 × 1 through 4096 × 5 add up to 4096 × 15 = 61440 bytes.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(writeVolume(n, buffer.data(), 4096 * (i + 1), 0), STATUS_SUCCESS);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(readVolume(n, buffer.data(), 65536, 65536), STATUS_SUCCESS);
    VDiskQuery q = stats();
    EXPECT_EQ(q.bytesWritten, 4096u * 15);
    EXPECT_EQ(q.bytesRead, 65536u * 3);
    // A new mount starts from zero.
    ASSERT_EQ(unmount(int32_t(n)), STATUS_SUCCESS);
    // `stats` queries drive 'Q', which now names the new mount.
    n = mountFile(CipherIds::None);
    q = stats();
    EXPECT_EQ(q.bytesWritten, 0u);
    EXPECT_EQ(q.bytesRead, 0u);
}

TEST_F(VolumeIo, FailedMappingCompletesWithError) {
    uint32_t n = mountFile(CipherIds::None);
    AlignedBuffer buffer(4096);
    // Fails only the next mapping. The read gets `STATUS_INSUFFICIENT_RESOURCES`, information 0
    // and no count, and the next read succeeds.
    Kernel::failNextMdlMapping();
    uint32_t information = 99;
    EXPECT_EQ(readVolume(n, buffer.data(), 4096, 0, &information), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(information, 0u);
    EXPECT_EQ(stats().bytesRead, 0u);
    EXPECT_EQ(readVolume(n, buffer.data(), 4096, 0), STATUS_SUCCESS);
}

TEST_F(VolumeIo, FailedQueueEntryCompletesWithError) {
    uint32_t n = mountFile(CipherIds::Aes256);
    AlignedBuffer buffer(4096);
    // Fails the next single allocation under that pool tag. The failure must be cleared with `(0,
    // 0)` before the retry.
    Kernel::PoolStats::failAllocations(Kernel::poolTag("Zelt"), 1);
    EXPECT_EQ(writeVolume(n, buffer.data(), 4096, 0), STATUS_INSUFFICIENT_RESOURCES);
    Kernel::PoolStats::failAllocations(0, 0);
    EXPECT_EQ(writeVolume(n, buffer.data(), 4096, 0), STATUS_SUCCESS);
}

// The worker's aligned copy (for an encrypted write, or a read into an unaligned buffer)
// cannot be had: the request fails with the store untouched, and the next one gets it. The
// copy only grows, so each case is longer than the one before.
TEST_F(VolumeIo, ScratchThatCannotBeHadFailsOnlyThatRequest) {
    // Static, so the lambda given to `setServeHook` can reach it without capturing. `exchange`
    // disarms it on first use, so only one served request arms the allocation failure.
    static std::atomic<bool> failNextScratch{false};
    struct Case {
        uint32_t cipherId;
        bool isRead;
        size_t misalign;
        uint32_t length;
    };
    for (Case c :
         {Case{CipherIds::Aes256, false, 0, 8192}, Case{CipherIds::None, true, 16, 16384}}) {
        SCOPED_TRACE(c.isRead ? "unaligned read" : "encrypted write");
        uint32_t n = mountFile(c.cipherId);
        std::vector<uint8_t> before = readFile(m_container, 0, c.length);
        AlignedBuffer block(c.length + 4096);
        uint8_t* data = block.data() + c.misalign;
        fillPattern(data, c.length, 9);
        // The hook runs when the worker serves a request and arms one failure under that tag for
        // it. Once disarmed, it does nothing for the retry.
        Driver::setServeHook([](int32_t) {
            if (failNextScratch.exchange(false))
                Kernel::PoolStats::failAllocations(Kernel::poolTag("Zelt"), 1);
        });
        failNextScratch = true;
        Kernel::clearDebugLines();
        auto transfer = [&] {
            return c.isRead ? readVolume(n, data, c.length, 0) : writeVolume(n, data, c.length, 0);
        };
        EXPECT_EQ(transfer(), STATUS_INVALID_PARAMETER);
        // The trace names the length that could not be had, 8192 or 16384 here.
        EXPECT_TRUE(traced("(!!!) ERROR: can not allocate " + std::to_string(c.length)));
        // The failed request left the stored bytes unchanged.
        EXPECT_EQ(readFile(m_container, 0, c.length), before);
        Kernel::PoolStats::failAllocations(0, 0);
        EXPECT_EQ(transfer(), STATUS_SUCCESS);
        // The hook is removed before unmounting, so later cases and tests do not run it.
        Driver::setServeHook(nullptr);
        ASSERT_EQ(unmount(int32_t(n)), STATUS_SUCCESS);
    }
}

// A memory store keeps the low 32 bits of its size; an offset beyond 4 GiB is refused by
// the store instead of wrapping onto the block's first bytes.
TEST_F(VolumeIo, MemoryStoreOffsetsBeyondFourGiBNeverWrap) {
    MountOrder order;
    order.kind = StoreKindMemory;
    // The size is 2^32 + 65536, whose low 32 bits are 65536. An offset of 2^32 would wrap to 0 if
    // the store kept only those bits.
    order.size = (uint64_t(1) << 32) + 65536;
    uint32_t n = reserveAndMount('M', order);
    AlignedBuffer first(4096), other(4096), back(4096);
    fillPattern(first.data(), 4096, 1);
    fillPattern(other.data(), 4096, 2);
    ASSERT_EQ(writeVolume(n, first.data(), 4096, 0), STATUS_SUCCESS);
    // If this write had wrapped, it would have overwritten `first` at offset 0, which the read at
    // 0 below checks.
    EXPECT_EQ(writeVolume(n, other.data(), 4096, uint64_t(1) << 32), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(readVolume(n, back.data(), 4096, uint64_t(1) << 32), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(readVolume(n, back.data(), 4096, 0), STATUS_SUCCESS);
    EXPECT_EQ(std::memcmp(back.data(), first.data(), 4096), 0);
}

// A store that fails in the worker: the file shrank under the volume.
TEST_F(VolumeIo, StoreFailureInWorker) {
    uint32_t n = mountFile(CipherIds::None, 1 << 20);
    // Cutting the file to 4096 bytes leaves nothing behind the read at 65536, so the read fails
    // while being served.
    std::filesystem::resize_file(m_container, 4096);
    AlignedBuffer buffer(8192);
    Kernel::clearDebugLines();
    uint32_t information = 0;
    EXPECT_EQ(readVolume(n, buffer.data(), 8192, 65536, &information), STATUS_INVALID_PARAMETER);
    // As with other failures in the store, information reports the full 8192 bytes.
    EXPECT_EQ(information, 8192u);
    EXPECT_TRUE(traced("(!!!) ERROR yyy0"));
}

TEST_F(VolumeIo, CancelWhileQueued) {
    uint32_t n = mountFile(CipherIds::None);
    std::vector<uint8_t> before = readFile(m_container, 0, 1 << 20);
    AlignedBuffer first(4096), second(8192);
    fillPattern(second.data(), 8192, 5);
    // Created before the first request, so the worker parks on that request.
    WorkerGate gate;
    // The read at 0 is held in the worker; the write at 65536 queues behind it.
    auto held = Kernel::startRequest(volume(n), Kernel::Request::read(first.data(), 4096, 0));
    ASSERT_TRUE(held);
    gate.waitUntilHeld();
    auto queued =
        Kernel::startRequest(volume(n), Kernel::Request::write(second.data(), 8192, 65536));
    ASSERT_TRUE(queued);
    EXPECT_FALSE(queued->done());
    Kernel::clearDebugLines();
    // Cancelling a queued request only marks it. It completes once the worker reaches it.
    EXPECT_TRUE(queued->cancel());
    EXPECT_TRUE(traced("ERROR: ======> CANCEL DETECTED IRP"));
    EXPECT_FALSE(queued->done()); // left in the queue for the worker
    gate.release();
    held->wait();
    queued->wait();
    EXPECT_EQ(held->status(), STATUS_SUCCESS);
    EXPECT_EQ(queued->status(), STATUS_CANCELLED);
    // A cancelled queued write still reports its full length, although none of it reached the
    // store.
    EXPECT_EQ(queued->information(), 8192u);
    EXPECT_EQ(readFile(m_container, 0, 1 << 20), before); // the store was not touched
}

TEST_F(VolumeIo, CancelWhileServed) {
    uint32_t n = mountFile(CipherIds::None);
    AlignedBuffer data(4096);
    fillPattern(data.data(), 4096, 6);
    WorkerGate gate;
    auto held = Kernel::startRequest(volume(n), Kernel::Request::write(data.data(), 4096, 0));
    gate.waitUntilHeld();
    Kernel::clearDebugLines();
    // The cancel arrives while the worker is inside the hook for this request. The data is
    // written, yet the request completes as `STATUS_CANCELLED`.
    held->cancel();
    gate.release();
    held->wait();
    EXPECT_EQ(held->status(), STATUS_CANCELLED);
    EXPECT_TRUE(traced("ERROR ====> irp was cancelled!"));
    // It was served before the cancel was seen.
    EXPECT_EQ(readFile(m_container, 0, 4096),
              std::vector<uint8_t>(data.data(), data.data() + 4096));
}

// Unmount waits for the request being served; requests queued behind it find no media.
TEST_F(VolumeIo, UnmountWhileRequestsInFlight) {
    uint32_t n = mountFile(CipherIds::Aes256);
    AlignedBuffer first(65536), later(4 * 4096);
    fillPattern(first.data(), 65536, 7);
    WorkerGate gate;
    // A 64 KiB AES write, held in the worker.
    auto held = Kernel::startRequest(volume(n), Kernel::Request::write(first.data(), 65536, 0));
    gate.waitUntilHeld();
    std::vector<std::shared_ptr<Kernel::PendingRequest>> queued;
    // Four 4 KiB reads queued behind it, each into its own slice of `later`.
    for (int i = 0; i < 4; ++i)
        queued.push_back(Kernel::startRequest(
            volume(n), Kernel::Request::read(later.data() + i * 4096, 4096, uint64_t(i) * 4096)));
    // Unmount runs on another thread because it blocks until the held request finishes;
    // `waitUntilDetached` then shows the volume detached before that.
    auto unmounting = std::async(std::launch::async, [&] { return unmount(int32_t(n)); });
    waitUntilDetached(n);
    // Detached at once, but the store stays until the request in progress is done.
    EXPECT_EQ(unmounting.wait_for(100ms), std::future_status::timeout);
    EXPECT_FALSE(held->done());
    gate.release();
    EXPECT_EQ(unmounting.get(), STATUS_SUCCESS);
    held->wait();
    EXPECT_EQ(held->status(), STATUS_SUCCESS);
    for (auto& request : queued) {
        request->wait();
        // Queued requests are completed with no media rather than served against the store being
        // removed.
        EXPECT_EQ(request->status(), STATUS_NO_MEDIA_IN_DEVICE);
    }
    // The write that was in progress reached the file whole.
    Driver::CipherPtr cipher = Driver::createCipher(CipherIds::Aes256);
    uint8_t key[StoredKeyBytes];
    fillPattern(key, sizeof(key), 77);
    ASSERT_TRUE(Driver::keyFromPassword(*cipher, "volume password", key));
    std::vector<uint8_t> stored = readFile(m_container, 0, 65536);
    // Decrypts the stored bytes in place from volume position 0 so they can be compared with the
    // plain data.
    ASSERT_TRUE(Driver::openSectors(*cipher, stored.data(), 0, stored.size()));
    EXPECT_EQ(std::memcmp(stored.data(), first.data(), 65536), 0);
}

// Requests admitted for one mount are not served with the next one.
TEST_F(VolumeIo, QueuedRequestsDoNotReachALaterMount) {
    uint32_t n = mountFile(CipherIds::None);
    AlignedBuffer first(4096), second(4096);
    fillPattern(second.data(), 4096, 8);
    std::string firstContainer = m_container;
    WorkerGate gate;
    auto held = Kernel::startRequest(volume(n), Kernel::Request::read(first.data(), 4096, 0));
    gate.waitUntilHeld();
    auto queued = Kernel::startRequest(volume(n), Kernel::Request::write(second.data(), 4096, 0));
    // Unmounts and mounts a new file on another thread. `mountFile` points `m_container` at the
    // new file, which is read only after `remount.get()` returns.
    auto remount = std::async(std::launch::async, [&] {
        NTSTATUS status = unmount(int32_t(n));
        mountFile(CipherIds::None);
        return status;
    });
    waitUntilDetached(n);
    gate.release();
    EXPECT_EQ(remount.get(), STATUS_SUCCESS);
    queued->wait();
    // The queued write fails with no media instead of reaching the new mount; the new file's first
    // bytes do not match it.
    EXPECT_EQ(queued->status(), STATUS_NO_MEDIA_IN_DEVICE);
    std::vector<uint8_t> head = readFile(m_container, 0, 4096);
    EXPECT_NE(std::memcmp(head.data(), second.data(), 4096), 0);
    held->wait();
}

TEST_F(VolumeIo, UnloadWithQueuedRequests) {
    uint32_t n = mountFile(CipherIds::Blowfish256);
    AlignedBuffer buffer(8 * 4096);
    // Held on the heap so the gate, and with it the hook, can be removed before `unload`.
    auto gate = std::make_unique<WorkerGate>();
    auto held = Kernel::startRequest(volume(n), Kernel::Request::read(buffer.data(), 4096, 0));
    gate->waitUntilHeld();
    std::vector<std::shared_ptr<Kernel::PendingRequest>> queued;
    // Seven 4 KiB writes at offsets 4096 through 28672, each from the matching slice of `buffer`;
    // the held read fills slice 0.
    for (int i = 1; i < 8; ++i)
        queued.push_back(Kernel::startRequest(
            volume(n), Kernel::Request::write(buffer.data() + i * 4096, 4096, uint64_t(i) * 4096)));
    gate->release();
    held->wait();
    for (auto& request : queued) {
        request->wait();
        // Once released, every queued write is served successfully.
        EXPECT_EQ(request->status(), STATUS_SUCCESS);
    }
    // Destroying the gate uninstalls the hook before the driver unloads.
    gate.reset();
    unload();
}

} // namespace
} // namespace DriverTest
