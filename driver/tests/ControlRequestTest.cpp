// Reserve, mount, query and unmount through the control device.
#include "DriverFixture.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/DeviceEvents.h"
#include "shared/CipherIds.h"

#include <sys/mman.h>

#include <mutex>
#include <utility>
#include <vector>

namespace DriverTest {
namespace {

using namespace VDisk;

// Each test starts with the driver loaded and a 1 MiB patterned container in the test directory;
// fileOrder and memoryOrder supply the two base mount orders that the tests then adjust.
class ControlRequests : public DriverFixture {
protected:
    // The base SetUp runs first, so kernel state is reset before load brings the driver up.
    void SetUp() override {
        DriverFixture::SetUp();
        load();
        m_container = makeContainer("a.qvc", 1 << 20);
    }

    // A file mount of the whole container, sized to match the 1 MiB that SetUp wrote; cipherId
    // defaults to no cipher.
    MountOrder fileOrder(uint32_t cipherId = CipherIds::None) const {
        MountOrder order;
        order.path = m_container;
        order.size = 1 << 20;
        order.cipherId = cipherId;
        return order;
    }

    // A 64 KiB memory store, which needs no path; volume stays 0 unless the test sets it.
    MountOrder memoryOrder() const {
        MountOrder order;
        order.kind = StoreKindMemory;
        order.size = 64 * 1024;
        return order;
    }

    std::string m_container;
};

TEST_F(ControlRequests, ReserveGivesLowestFreeNumberAndAllEightFillUp) {
    // Each reserve must return n, so numbers are handed out lowest first, and only the mount makes
    // an entry count as taken.
    for (uint32_t n = 0; n < VolumeCount; ++n) {
        VDiskReserve answer{};
        ASSERT_EQ(reserve('D' + n, &answer), STATUS_SUCCESS);
        EXPECT_EQ(answer.volumeNumber, n);
        MountOrder order = memoryOrder();
        order.volume = n;
        ASSERT_EQ(mount(order), STATUS_SUCCESS);
    }
    // With every entry mounted, no number is left to give out.
    EXPECT_EQ(reserve('M'), STATUS_INVALID_PARAMETER);
    // Freeing entry 5 in the middle makes it the lowest free entry, so the next reserve returns 5.
    ASSERT_EQ(unmount(5), STATUS_SUCCESS);
    VDiskReserve answer{};
    ASSERT_EQ(reserve('M', &answer), STATUS_SUCCESS);
    EXPECT_EQ(answer.volumeNumber, 5u);
}

TEST_F(ControlRequests, ReserveAloneDoesNotTakeTheEntry) {
    VDiskReserve first{}, second{};
    // Neither reservation is followed by a mount, so entry 0 stays free and the second reserve
    // gets 0 again.
    ASSERT_EQ(reserve('E', &first), STATUS_SUCCESS);
    ASSERT_EQ(reserve('F', &second), STATUS_SUCCESS);
    EXPECT_EQ(first.volumeNumber, 0u);
    EXPECT_EQ(second.volumeNumber, 0u);
}

TEST_F(ControlRequests, ReserveWritesRecordAndOutput) {
    LowBlock record(8), out(8);
    // Byte 4 carries the letter; bytes 6 and 7 hold marker values that show which bytes the driver
    // rewrites.
    record.data()[4] = 'G';
    record.data()[6] = 0xAB;
    record.data()[7] = 0xCD;
    // The output starts as 0xEE, so every byte of it can be seen to be written.
    std::memset(out.data(), 0xEE, 8);
    uint32_t information = 0;
    ASSERT_EQ(controlRequest(IOCTL_VDISK_RESERVE, record.data(), 8, out.data(), 8, &information),
              STATUS_SUCCESS);
    EXPECT_EQ(information, 8u);
    // Bytes 0 to 3 are volume number 0, byte 4 the letter, and byte 5 is set to 1; bytes 6 and 7
    // come back unchanged. The same 8 bytes land in both the record and the output, and
    // information reports 8.
    const uint8_t expected[8] = {0, 0, 0, 0, 'G', 1, 0xAB, 0xCD};
    EXPECT_EQ(std::memcmp(record.data(), expected, 8), 0);
    EXPECT_EQ(std::memcmp(out.data(), expected, 8), 0);
}

TEST_F(ControlRequests, ShortBuffersAreRefused) {
    LowBlock record(sizeof(VDiskQuery)), out(8);
    record.data()[4] = 'G';
    struct Case {
        uint32_t code;
        uint32_t inLength;
        uint32_t outLength;
    };
    // Each row pairs a code with lengths the driver must refuse; for reserve, either buffer at 7
    // bytes fails, while both at 8 succeed in the test above.
    const Case cases[] = {
        {IOCTL_VDISK_RESERVE, 7, 8},
        {IOCTL_VDISK_RESERVE, 8, 7},
        {IOCTL_VDISK_UNMOUNT, 7, 0},
        {IOCTL_VDISK_MOUNT, 103, 0},
        {IOCTL_VDISK_QUERY, 559, 0},
        {IOCTL_VDISK_BEGIN_RECODE, 127, 0},
        {IOCTL_VDISK_RECODE_BUFFER, 15, 0},
        {IOCTL_VDISK_CLAIM_UNMOUNT, 7, 0},
        {IOCTL_VDISK_TAKE_UNMOUNT_CLAIM, 7, 0},
    };
    for (const Case& c : cases) {
        // Starting at 77 shows that a refusal resets information to 0 instead of leaving it alone.
        uint32_t information = 77;
        EXPECT_EQ(controlRequest(c.code, record.data(), c.inLength, out.data(), c.outLength,
                                 &information),
                  STATUS_INVALID_PARAMETER)
            << std::hex << c.code << " " << c.inLength;
        EXPECT_EQ(information, 0u);
    }
}

TEST_F(ControlRequests, UnknownCodesAreInvalidDeviceRequests) {
    LowBlock record(sizeof(VDiskQuery));
    // Two codes built by controlCode plus raw values, zero among them; each must be refused as an
    // invalid device request rather than as a bad parameter.
    const uint32_t codes[] = {controlCode(4), controlCode(10), 0x80000000, 0x70000, 0};
    for (uint32_t code : codes)
        EXPECT_EQ(controlRequest(code, record.data(), uint32_t(record.size())),
                  STATUS_INVALID_DEVICE_REQUEST)
            << std::hex << code;
}

// A disk is taken away only by the account whose request mounted it, or by root; the service
// (root) goes on with another's unmount only with a leave that account claimed, once.
TEST_F(ControlRequests, OnlyTheMountingAccountOrRootUnmounts) {
    // Two distinct non-root accounts, and uid 0 for root.
    constexpr uint32_t Owner = 61234, Other = 61235, Root = 0;
    actAs(Owner);
    // The mount is made as Owner, which records Owner as the account allowed to unmount.
    const uint32_t number = reserveAndMount('O', fileOrder());
    // Switches the caller, which reopens the control device, and sends an unmount-sized record
    // with the volume number in its first four bytes.
    const auto request = [&](uint32_t uid, uint32_t code) {
        actAs(uid);
        LowBlock record(UnmountLength);
        std::memcpy(record.data(), &number, sizeof(number));
        return controlRequest(code, record.data(), UnmountLength);
    };
    struct Step {
        uint32_t uid;
        uint32_t code;
        NTSTATUS expected;
        const char* what;
    };
    // Order matters: root's first take fails because nothing is claimed yet, the owner's claim
    // lets root take exactly once, and a claim by root works on any disk and again serves one
    // take.
    const Step steps[] = {
        {Other, IOCTL_VDISK_CLAIM_UNMOUNT, STATUS_ACCESS_DENIED, "another account claims"},
        {Other, IOCTL_VDISK_UNMOUNT, STATUS_ACCESS_DENIED, "another account unmounts"},
        {Root, IOCTL_VDISK_TAKE_UNMOUNT_CLAIM, STATUS_ACCESS_DENIED, "nothing was claimed"},
        {Owner, IOCTL_VDISK_CLAIM_UNMOUNT, STATUS_SUCCESS, "the owner claims"},
        {Owner, IOCTL_VDISK_TAKE_UNMOUNT_CLAIM, STATUS_ACCESS_DENIED, "only root takes a claim"},
        {Other, IOCTL_VDISK_TAKE_UNMOUNT_CLAIM, STATUS_ACCESS_DENIED, "only root takes a claim"},
        {Root, IOCTL_VDISK_TAKE_UNMOUNT_CLAIM, STATUS_SUCCESS, "the service takes it"},
        {Root, IOCTL_VDISK_TAKE_UNMOUNT_CLAIM, STATUS_ACCESS_DENIED, "a claim serves once"},
        {Root, IOCTL_VDISK_CLAIM_UNMOUNT, STATUS_SUCCESS, "root claims any disk"},
        {Root, IOCTL_VDISK_TAKE_UNMOUNT_CLAIM, STATUS_SUCCESS, "the service takes it"},
    };
    // After every step, successful claims and takes included, the volume must still answer a
    // query, because claiming and taking never unmount by themselves.
    for (const Step& step : steps) {
        EXPECT_EQ(request(step.uid, step.code), step.expected) << step.what;
        VDiskQuery answer{};
        EXPECT_EQ(query('O', answer), STATUS_SUCCESS) << step.what << ": still mounted";
    }
    // Only this request, the owner's own unmount, actually removes the disk.
    EXPECT_EQ(request(Owner, IOCTL_VDISK_UNMOUNT), STATUS_SUCCESS);

    // Mounted by one account, the volume is root's to unmount too; a mere reservation (no
    // data) anyone may give back.
    actAs(Owner);
    // The freed entry is again the lowest, so the remount gets the same number.
    ASSERT_EQ(reserveAndMount('P', fileOrder()), number);
    EXPECT_EQ(request(Root, IOCTL_VDISK_UNMOUNT), STATUS_SUCCESS);
    actAs(Owner);
    // A reservation with no mount: any account may release it, and root may then take a claim on
    // it even though none was made.
    ASSERT_EQ(reserve('R'), STATUS_SUCCESS);
    EXPECT_EQ(request(Other, IOCTL_VDISK_UNMOUNT), STATUS_SUCCESS);
    EXPECT_EQ(request(Root, IOCTL_VDISK_TAKE_UNMOUNT_CLAIM), STATUS_SUCCESS)
        << "a volume without data needs no leave";
}

TEST_F(ControlRequests, MountQueryUnmountRoundTrip) {
    MountOrder order = fileOrder();
    // 1000000 is not a whole number of sectors, so the query shows the size is reported as given.
    order.size = 1000000;
    order.readOnly = true;
    uint32_t number = reserveAndMount('H', order);
    VDiskQuery answer{};
    ASSERT_EQ(query('H', answer), STATUS_SUCCESS);
    EXPECT_EQ(answer.volumeNumber, number);
    EXPECT_EQ(answer.readOnly, 1);
    EXPECT_EQ(answer.storeKind, StoreKindFile);
    EXPECT_EQ(answer.dataSize, 1000000u); // as given, not rounded to sectors
    // Zero because fileOrder defaults to no cipher.
    EXPECT_EQ(answer.cipherId, 0u);
    EXPECT_EQ(answer.bytesRead, 0u);
    EXPECT_EQ(answer.bytesWritten, 0u);
    // No link has been reported for this entry, so mountLink is empty.
    EXPECT_EQ(answer.mountLink[0], 0);

    ASSERT_EQ(unmount(int32_t(number)), STATUS_SUCCESS);
    // After the unmount, the letter no longer finds an entry.
    EXPECT_EQ(query('H', answer), STATUS_INVALID_PARAMETER);
}

// A mounted file is held with a shared lock, so no program rewrites it in place (they take an
// exclusive one) while it serves a volume; the query names the file by device and inode.
TEST_F(ControlRequests, AMountedFileIsHeldSharedAndNamedByDeviceAndInode) {
    // Both writable and read-only mounts must take the same shared lock.
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly);
        MountOrder order = fileOrder();
        order.readOnly = readOnly;
        // The probe opens the container on its own. flock locks belong to the open file
        // description, so the probe's locks conflict with the driver's even inside one process.
        const int probe = ::open(order.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(probe, 0);
        // Keeps the file at the 1 MiB the order asks for.
        ASSERT_EQ(::ftruncate(probe, 1 << 20), 0);
        struct stat info {};
        ASSERT_EQ(::fstat(probe, &info), 0);
        // Held exclusively by a change: the mount fails and leaves the entry free.
        ASSERT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0);
        VDiskReserve answer{};
        // The refused mount below leaves this reservation free, so the same number is used again
        // for the retry.
        ASSERT_EQ(reserve('K', &answer), STATUS_SUCCESS);
        order.volume = answer.volumeNumber;
        // A lock conflict is reported as an invalid parameter, not as busy.
        EXPECT_EQ(mount(order), STATUS_INVALID_PARAMETER);
        ASSERT_EQ(::flock(probe, LOCK_UN), 0);

        ASSERT_EQ(mount(order), STATUS_SUCCESS);
        // The driver now holds the file shared: an exclusive attempt fails with EWOULDBLOCK, while
        // another shared lock is granted.
        EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(errno, EWOULDBLOCK);
        EXPECT_EQ(::flock(probe, LOCK_SH | LOCK_NB), 0) << "mounts share the file";
        ::flock(probe, LOCK_UN);

        // VDiskQueryFile wraps the plain query with file identity fields, and the same query code
        // answers at this longer length.
        LowBlock record(QueryFileLength);
        record.as<VDiskQueryFile>().query.driveLetter = 'K';
        ASSERT_EQ(controlRequest(IOCTL_VDISK_QUERY, record.data(), QueryFileLength),
                  STATUS_SUCCESS);
        // Compared against fstat of the probe, which opened the same path.
        EXPECT_EQ(record.as<VDiskQueryFile>().fileDevice, uint64_t(info.st_dev));
        EXPECT_EQ(record.as<VDiskQueryFile>().fileInode, uint64_t(info.st_ino));

        ASSERT_EQ(unmount(int32_t(order.volume)), STATUS_SUCCESS);
        // The unmount releases the driver's lock, so the exclusive lock now succeeds.
        EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0) << "an unmount lets the file go";
        ::close(probe);
    }
}

TEST_F(ControlRequests, QueryFillsOnlyItsFields) {
    reserveAndMount('J', memoryOrder());
    LowBlock record(sizeof(VDiskQuery));
    // Filling with 0xA5 makes any byte the driver leaves untouched visible.
    std::memset(record.data(), 0xA5, record.size());
    // Byte 0 of the query record is the drive letter.
    record.data()[0] = 'J';
    ASSERT_EQ(controlRequest(IOCTL_VDISK_QUERY, record.data(), sizeof(VDiskQuery)), STATUS_SUCCESS);
    const auto& answer = record.as<VDiskQuery>();
    EXPECT_EQ(answer.storeKind, StoreKindMemory);
    // notWritten and the padding keep the fill, which shows the driver writes field by field
    // rather than clearing the whole record.
    EXPECT_EQ(answer.notWritten, 0xA5A5A5A5u);
    EXPECT_EQ(answer.padding1[0], 0xA5);
    EXPECT_EQ(answer.mountLink[0], 0);
    EXPECT_EQ(answer.mountLink[1], 0xA5A5); // only the terminator is written
}

TEST_F(ControlRequests, QueryForUnknownLetterLeavesRecordAlone) {
    reserveAndMount('K', memoryOrder());
    LowBlock record(sizeof(VDiskQuery));
    // Filled with 0x3C, with letter 'Q' in byte 0, a letter no entry holds.
    std::memset(record.data(), 0x3C, record.size());
    record.data()[0] = 'Q';
    EXPECT_EQ(controlRequest(IOCTL_VDISK_QUERY, record.data(), sizeof(VDiskQuery)),
              STATUS_INVALID_PARAMETER);
    // Every byte after the letter keeps the fill: a failed query writes nothing back.
    for (size_t i = 1; i < record.size(); ++i)
        ASSERT_EQ(record.data()[i], 0x3C) << i;
}

TEST_F(ControlRequests, LetterIsComparedAsSent) {
    uint32_t number = reserveAndMount('k', memoryOrder());
    VDiskQuery answer{};
    // Letters are not case-folded on lookup, so 'K' misses an entry mounted as 'k'.
    EXPECT_EQ(query('K', answer), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(query('k', answer), STATUS_SUCCESS);
    EXPECT_EQ(answer.volumeNumber, number);
    // The suggested link is upper-cased.
    uint8_t out[64] = {};
    uint32_t information = 0;
    // The reply holds the link as UTF-16 starting at byte 4, and information counts those 4 bytes
    // too, so the link is (information - 4) / 2 characters long.
    ASSERT_EQ(volumeControl(number, 0x4D000C, nullptr, 0, out, sizeof(out), &information),
              STATUS_SUCCESS);
    std::u16string link(reinterpret_cast<const char16_t*>(out + 4), (information - 4) / 2);
    EXPECT_EQ(link, u"\\DosDevices\\K:");
}

TEST_F(ControlRequests, ReserveRefusesBytesThatAreNoLetter) {
    // NUL, a digit, a colon and a byte above 127 are all refused as letters.
    for (uint8_t letter : {uint8_t(0), uint8_t('1'), uint8_t(':'), uint8_t(0xC4)})
        EXPECT_EQ(reserve(letter), STATUS_INVALID_PARAMETER) << int(letter);
}

// Byte 5 of the reserve record tells whether the mount manager has yet reported a link.
TEST_F(ControlRequests, LinkPendingUntilMountManagerReports) {
    VDiskReserve answer{};
    ASSERT_EQ(reserve('L', &answer), STATUS_SUCCESS);
    EXPECT_EQ(answer.volumeNumber, 0u);
    // Entry 0 has never had a link reported, so the pending flag is 1.
    EXPECT_EQ(answer.linkPending, 1);
    MountOrder order = memoryOrder();
    // order.volume defaults to 0, matching the reservation.
    ASSERT_EQ(mount(order), STATUS_SUCCESS);

    const std::u16string name = u"\\??\\Volume{0d0e0f00-1111-2222-3333-444455556666}";
    // The report is a 2-byte byte count followed by the UTF-16 name with no terminator.
    std::vector<uint8_t> report(2 + name.size() * 2);
    uint16_t length = uint16_t(name.size() * 2);
    std::memcpy(report.data(), &length, 2);
    std::memcpy(report.data() + 2, name.data(), length);
    // Sent to volume 0's device with no output buffer; after it, that entry no longer has a link
    // pending.
    ASSERT_EQ(volumeControl(0, 0x4D0010, report.data(), uint32_t(report.size()), nullptr, 0),
              STATUS_SUCCESS);

    VDiskQuery query1{};
    ASSERT_EQ(query('L', query1), STATUS_SUCCESS);
    // The reported name comes back whole in mountLink, ended by the terminator the driver writes.
    EXPECT_EQ(std::u16string(query1.mountLink), name);

    ASSERT_EQ(unmount(0), STATUS_SUCCESS);
    // The report outlives the unmount: reserving entry 0 again gives linkPending 0.
    ASSERT_EQ(reserve('L', &answer), STATUS_SUCCESS);
    EXPECT_EQ(answer.volumeNumber, 0u);
    EXPECT_EQ(answer.linkPending, 0);
    // Volume 1 never had a link reported.
    order.volume = 0;
    // Mounting entry 0 again occupies it, so the next reserve must move on to entry 1.
    ASSERT_EQ(mount(order), STATUS_SUCCESS);
    ASSERT_EQ(reserve('N', &answer), STATUS_SUCCESS);
    EXPECT_EQ(answer.volumeNumber, 1u);
    EXPECT_EQ(answer.linkPending, 1);
}

TEST_F(ControlRequests, UnmountNumbers) {
    // Negative numbers and numbers from 8 upward are out of range; INT32_MIN checks that a large
    // negative value is not accepted either.
    EXPECT_EQ(unmount(-1), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(unmount(8), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(unmount(INT32_MIN), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(unmount(3), STATUS_SUCCESS); // a free entry
    // Unmounting a free entry clears the letter only.
    VDiskReserve answer{};
    ASSERT_EQ(reserve('P', &answer), STATUS_SUCCESS);
    // Releasing a bare reservation clears its letter only.
    EXPECT_EQ(unmount(int32_t(answer.volumeNumber)), STATUS_SUCCESS);
    MountOrder order = memoryOrder();
    order.volume = answer.volumeNumber;
    // The entry can still be mounted by number after its letter has been cleared.
    ASSERT_EQ(mount(order), STATUS_SUCCESS);
    VDiskQuery q{};
    // The letter is gone, so the mounted entry answers only to letter 0.
    EXPECT_EQ(query('P', q), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(query(0, q), STATUS_SUCCESS);
}

TEST_F(ControlRequests, MountNumberOutOfRangeIsRefused) {
    MountOrder order = memoryOrder();
    // 8 is one past the last entry, and 0xFFFFFFFF must not wrap into range.
    order.volume = 8;
    EXPECT_EQ(mount(order), STATUS_INVALID_PARAMETER);
    order.volume = 0xFFFFFFFF;
    EXPECT_EQ(mount(order), STATUS_INVALID_PARAMETER);
}

TEST_F(ControlRequests, FailedOpenLeavesEntryFree) {
    // The parent directory does not exist, so the open must fail rather than create anything.
    const std::string missingDir = (m_dir / "no-such-dir" / "x.qvc").string();
    struct Case {
        const char* what;
        MountOrder order;
    };
    MountOrder missing = fileOrder();
    missing.path = missingDir;
    MountOrder noPath = fileOrder();
    // An empty path makes mount send a null path pointer.
    noPath.path.clear();
    MountOrder tooLong = fileOrder();
    // A single path of 1101 characters, long enough that the driver refuses it.
    tooLong.path = "/" + std::string(1100, 'p');
    MountOrder badKind = fileOrder();
    // A kind value that is neither the file nor the memory kind.
    badKind.kind = 2;
    MountOrder emptyMemory = memoryOrder();
    emptyMemory.size = 0;
    const Case cases[] = {{"missing directory", missing},
                          {"null path", noPath},
                          {"path too long", tooLong},
                          {"unknown kind", badKind},
                          {"empty memory store", emptyMemory}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VDiskReserve answer{};
        // Getting 0 on every round shows that the previous failed mount left entry 0 free.
        ASSERT_EQ(reserve('R', &answer), STATUS_SUCCESS);
        EXPECT_EQ(answer.volumeNumber, 0u);
        EXPECT_EQ(mount(c.order), STATUS_INVALID_PARAMETER);
        VDiskQuery q{};
        EXPECT_EQ(query('R', q), STATUS_INVALID_PARAMETER);
        uint8_t geometry[24];
        // Volume 0's device still exists but reports no media for this request, since nothing was
        // mounted.
        EXPECT_EQ(volumeControl(0, 0x70000, nullptr, 0, geometry, sizeof(geometry)),
                  STATUS_NO_MEDIA_IN_DEVICE);
    }
    // The failed open created neither the directory nor the file.
    EXPECT_FALSE(std::filesystem::exists(missingDir));
}

TEST_F(ControlRequests, MountCreatesMissingFile) {
    MountOrder order = fileOrder();
    // A path not yet on disk; the file mount creates the file.
    order.path = (m_dir / "new.qvc").string();
    reserveAndMount('S', order);
    EXPECT_TRUE(std::filesystem::exists(order.path));
}

// A second mount into an occupied entry neither disturbs the mounted volume nor keeps its
// own file open (nor even creates it).
TEST_F(ControlRequests, MountIntoOccupiedEntryIsRefused) {
    MountOrder first = fileOrder(CipherIds::Aes256);
    // The first volume uses AES-256 and gets one 4096-byte write, so its state can be checked
    // afterwards.
    uint32_t number = reserveAndMount('T', first);
    AlignedBuffer data(4096), back(4096);
    fillPattern(data.data(), 4096, 9);
    ASSERT_EQ(writeVolume(number, data.data(), 4096, 0), STATUS_SUCCESS);

    // The second order differs in cipher, path and password, so any of them reaching the mounted
    // volume would show up below.
    MountOrder second = fileOrder(CipherIds::Blowfish256);
    second.volume = number;
    second.path = (m_dir / "second.qvc").string();
    second.password = "other";
    EXPECT_EQ(mount(second), STATUS_DEVICE_BUSY);
    // The second file does not exist afterwards: the refusal comes before that path is opened or
    // created.
    EXPECT_FALSE(std::filesystem::exists(second.path));

    VDiskQuery q{};
    ASSERT_EQ(query('T', q), STATUS_SUCCESS);
    EXPECT_EQ(q.cipherId, CipherIds::Aes256);
    // bytesWritten counts exactly the single 4096-byte write.
    EXPECT_EQ(q.bytesWritten, 4096u);
    ASSERT_EQ(readVolume(number, back.data(), 4096, 0), STATUS_SUCCESS);
    EXPECT_EQ(std::memcmp(back.data(), data.data(), 4096), 0);
}

// Whoever watches the volumes hears of a store arriving and leaving from the kernel layer,
// once per change, and of nothing when a mount or unmount changes nothing.
TEST_F(ControlRequests, MountsAndUnmountsReportTheirMediaToTheKernelLayer) {
    // The mutex guards heard between the listener callback and take.
    std::mutex lock;
    std::vector<std::pair<DEVICE_OBJECT*, DeviceEvent>> heard;
    const uint64_t listener =
        Kernel::addDeviceEventListener([&](DEVICE_OBJECT* device, DeviceEvent event) {
            std::lock_guard guard(lock);
            heard.push_back({device, event});
        });
    // take swaps the list for an empty one, so each check sees only the events since the previous
    // take.
    auto take = [&] {
        std::lock_guard guard(lock);
        return std::exchange(heard, {});
    };

    const uint32_t number = reserveAndMount('E', memoryOrder());
    // The volume device is named by the entry number written as decimal text.
    DEVICE_OBJECT* device =
        Kernel::findDevice(u"\\Device\\PelkDriveVolume" + u16(std::to_string(number)));
    ASSERT_NE(device, nullptr);
    using Heard = std::vector<std::pair<DEVICE_OBJECT*, DeviceEvent>>;
    EXPECT_EQ(take(), (Heard{{device, DeviceEvent::MediaArrival}}));

    MountOrder again = memoryOrder();
    again.volume = number;
    EXPECT_EQ(mount(again), STATUS_DEVICE_BUSY);
    // The refused mount into the occupied entry raised no event.
    EXPECT_TRUE(take().empty());

    ASSERT_EQ(unmount(int32_t(number)), STATUS_SUCCESS);
    EXPECT_EQ(take(), (Heard{{device, DeviceEvent::MediaRemoval}}));
    // The entry is already empty, so this second unmount must raise no second removal; its status
    // is not checked.
    unmount(int32_t(number)); // nothing left to remove
    EXPECT_TRUE(take().empty());
    Kernel::removeDeviceEventListener(listener);
}

TEST_F(ControlRequests, CipherIdsOutsideTheTableMountPlain) {
    // 0, 9 and the all-ones value each mount as plain, and the query then reports cipher 0.
    for (uint32_t id : {0u, 9u, 0xFFFFFFFFu}) {
        uint32_t number = reserveAndMount('U', fileOrder(id));
        VDiskQuery q{};
        ASSERT_EQ(query('U', q), STATUS_SUCCESS);
        EXPECT_EQ(q.cipherId, 0u);
        // Unmounting each round lets the next reserve get the same entry.
        ASSERT_EQ(unmount(int32_t(number)), STATUS_SUCCESS);
    }
}

TEST_F(ControlRequests, FailedCipherCreationFailsMountAndLeavesEntryFree) {
    VDiskReserve answer{};
    ASSERT_EQ(reserve('V', &answer), STATUS_SUCCESS);
    // Arms failure of pool allocations tagged "Ddk " so the cipher cannot be created;
    // failAllocations(0, 0) below disarms it, as SetUp and TearDown also do.
    Kernel::PoolStats::failAllocations(Kernel::poolTag("Ddk "), 1);
    MountOrder order = fileOrder(CipherIds::Twofish256);
    order.path = (m_dir / "never.qvc").string();
    EXPECT_EQ(mount(order), STATUS_INSUFFICIENT_RESOURCES);
    Kernel::PoolStats::failAllocations(0, 0);
    VDiskQuery q{};
    EXPECT_EQ(query('V', q), STATUS_INVALID_PARAMETER);
    // The mount failed before the file was created, and the entry was left free.
    EXPECT_FALSE(std::filesystem::exists(order.path));
    ASSERT_EQ(reserve('V', &answer), STATUS_SUCCESS);
    EXPECT_EQ(answer.volumeNumber, 0u);
    // With allocations working again, the same order mounts on entry 0.
    ASSERT_EQ(mount(order), STATUS_SUCCESS);
}

// Records from a faulty client: no crash, a clean refusal, nothing mounted.
TEST_F(ControlRequests, BadAddressesAreRefused) {
    // A 32-bit address with nothing mapped behind it, to match the 32-bit pointer fields of the
    // records.
    const uint32_t bad = unmappedLowAddress();
    auto* badPointer = reinterpret_cast<void*>(uintptr_t(bad));
    const uint32_t codes[] = {IOCTL_VDISK_RESERVE,       IOCTL_VDISK_UNMOUNT,
                              IOCTL_VDISK_MOUNT,         IOCTL_VDISK_QUERY,
                              IOCTL_VDISK_BEGIN_RECODE,  IOCTL_VDISK_RECODE_BUFFER,
                              IOCTL_VDISK_CLAIM_UNMOUNT, IOCTL_VDISK_TAKE_UNMOUNT_CLAIM};
    LowBlock out(8);
    for (uint32_t code : codes) {
        // 600 bytes is above every length that ShortBuffersAreRefused expects to be refused, so
        // the length checks pass and the failure comes from reading the address; a null pointer
        // must fail the same way.
        EXPECT_EQ(controlRequest(code, badPointer, 600, out.data(), 8), STATUS_ACCESS_VIOLATION)
            << std::hex << code;
        EXPECT_EQ(controlRequest(code, nullptr, 600, out.data(), 8), STATUS_ACCESS_VIOLATION)
            << std::hex << code;
    }
    // Reserve with a bad output buffer.
    LowBlock record(8);
    record.data()[4] = 'W';
    // The record is valid, but the output pointer leads nowhere.
    EXPECT_EQ(controlRequest(IOCTL_VDISK_RESERVE, record.data(), 8, badPointer, 8),
              STATUS_ACCESS_VIOLATION);

    // Mount records whose path or password pointers lead nowhere.
    LowBlock mountRecord(sizeof(VDiskMount));
    auto& r = mountRecord.as<VDiskMount>();
    r.storeKind = StoreKindFile;
    r.dataSize = 1 << 20;
    r.path = bad;
    EXPECT_EQ(controlRequest(IOCTL_VDISK_MOUNT, mountRecord.data(), sizeof(VDiskMount)),
              STATUS_ACCESS_VIOLATION);
    LowText path(m_container);
    r.path = path.address();
    // A valid path, and a cipher so that the password is read through its bad pointer.
    r.cipherId = CipherIds::Aes256;
    r.password = bad;
    EXPECT_EQ(controlRequest(IOCTL_VDISK_MOUNT, mountRecord.data(), sizeof(VDiskMount)),
              STATUS_ACCESS_VIOLATION);
    // A password with no terminator within the limit.
    std::string endless(5000, 'x');
    // 5000 bytes of 'x' in mapped memory with no terminator anywhere.
    LowBlock unterminated(endless.size());
    std::memcpy(unterminated.data(), endless.data(), endless.size());
    r.password = unterminated.address();
    // Readable but unterminated text is refused as an invalid parameter, not as an access
    // violation.
    EXPECT_EQ(controlRequest(IOCTL_VDISK_MOUNT, mountRecord.data(), sizeof(VDiskMount)),
              STATUS_INVALID_PARAMETER);
    VDiskQuery q{};
    // None of the refused mounts left entry 0 mounted.
    EXPECT_EQ(query(0, q), STATUS_INVALID_PARAMETER);

    // A memory mount ignores the path pointer altogether.
    r.storeKind = StoreKindMemory;
    r.dataSize = 4096;
    r.cipherId = 0;
    r.path = bad;
    r.password = bad;
    // Succeeds although both pointers are bad, so a memory mount reads neither.
    EXPECT_EQ(controlRequest(IOCTL_VDISK_MOUNT, mountRecord.data(), sizeof(VDiskMount)),
              STATUS_SUCCESS);
}

// A string that ends right before an unreadable page is still read whole.
TEST_F(ControlRequests, PathEndingAtPageBoundaryIsRead) {
    LowBlock pages(8192);
    std::string text = m_container;
    // Placed so that the terminator is the last byte of the first page; e.g. a 40-character path
    // starts at offset 4055 and its NUL sits at 4095.
    uint8_t* start = pages.data() + 4096 - text.size() - 1;
    std::memcpy(start, text.c_str(), text.size() + 1);
    // The second page becomes unreadable, so reading even one byte past the terminator would
    // fault.
    ASSERT_EQ(mprotect(pages.data() + 4096, 4096, PROT_NONE), 0);
    LowBlock mountRecord(sizeof(VDiskMount));
    auto& r = mountRecord.as<VDiskMount>();
    r.storeKind = StoreKindFile;
    r.dataSize = 1 << 20;
    r.path = uint32_t(reinterpret_cast<uintptr_t>(start));
    EXPECT_EQ(controlRequest(IOCTL_VDISK_MOUNT, mountRecord.data(), sizeof(VDiskMount)),
              STATUS_SUCCESS);
    // Access is restored before LowBlock releases the pages.
    ASSERT_EQ(mprotect(pages.data() + 4096, 4096, PROT_READ | PROT_WRITE), 0);
}

TEST_F(ControlRequests, PasswordsNeverReachTheTrace) {
    MountOrder order = fileOrder(CipherIds::Aes256);
    order.password = "Secr3t-Pa55word";
    uint32_t number = reserveAndMount('Z', order);
    AlignedBuffer buffer(1024);
    // A read refused by the driver while the volume is mounted, to drive an error path that could
    // trace.
    EXPECT_EQ(readVolume(number, buffer.data(), 512, 520), STATUS_INVALID_PARAMETER);
    MountOrder failing = order;
    // A failed mount on the next entry, with a missing directory, that still carries the password.
    failing.volume = number + 1;
    failing.path = (m_dir / "missing" / "x.qvc").string();
    EXPECT_EQ(mount(failing), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(unmount(int32_t(number)), STATUS_SUCCESS);
    // The trace must not be empty, or the search below would pass without checking anything.
    ASSERT_FALSE(Kernel::debugLines().empty());
    for (const std::string& line : Kernel::debugLines())
        EXPECT_EQ(line.find("Secr3t"), std::string::npos) << line;
}

TEST_F(ControlRequests, NothingLeftAfterUnloadWithMountedVolumes) {
    reserveAndMount('X', fileOrder(CipherIds::Cast256));
    reserveAndMount('Y', memoryOrder());
    // Allocations under this tag exist while volumes are mounted, so the zero check inside unload
    // has something to catch.
    EXPECT_GT(Kernel::PoolStats::outstanding(Kernel::poolTag("Ddk ")), 0u);
    unload(); // checks the pool and threads
}

} // namespace
} // namespace DriverTest
