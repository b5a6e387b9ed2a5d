// The recode requests, checked against the cipher suite used directly.
#include "DriverFixture.h"

#include "cipher/BlockCipher.h"
#include "shared/CipherIds.h"

#include <cstring>
#include <unistd.h>
#include <utility>

namespace DriverTest {
namespace {

using namespace VDisk;

struct Side {
    uint32_t id = 0;
    std::string password;
    uint8_t key[StoredKeyBytes] = {};
};

Side side(uint32_t id, const std::string& password, uint8_t keySeed) {
    Side s;
    s.id = id;
    s.password = password;
    fillPattern(s.key, sizeof(s.key), keySeed);
    return s;
}

std::vector<uint8_t> pattern(size_t length, uint32_t seed) {
    std::vector<uint8_t> bytes(length);
    fillPattern(bytes.data(), length, seed);
    return bytes;
}

void put(LowBlock& block, const std::vector<uint8_t>& bytes) {
    std::memcpy(block.data(), bytes.data(), bytes.size());
}

std::vector<uint8_t> get(const LowBlock& block, size_t length) {
    return std::vector<uint8_t>(block.data(), block.data() + length);
}

class Recode : public DriverFixture {
protected:
    void SetUp() override {
        DriverFixture::SetUp();
        load();
    }

    // Begins a session; its id goes to m_session (0 when the begin failed).
    NTSTATUS begin(const Side& from, const Side& to, uint32_t length = RecodeKeysLength) {
        LowBlock record(sizeof(VDiskRecodeKeys));
        LowBlock session(RecodeSessionLength);
        LowText fromPassword(from.password), toPassword(to.password);
        auto& r = record.as<VDiskRecodeKeys>();
        r.recodeFrom = from.id;
        r.recodeTo = to.id;
        std::memcpy(r.fromKey, from.key, sizeof(r.fromKey));
        std::memcpy(r.toKey, to.key, sizeof(r.toKey));
        r.fromPassword = from.password.empty() ? 0 : fromPassword.address();
        r.toPassword = to.password.empty() ? 0 : toPassword.address();
        uint32_t information = 0;
        const NTSTATUS status =
            controlRequest(IOCTL_VDISK_BEGIN_RECODE, record.data(), length, session.data(),
                           RecodeSessionLength, &information);
        m_session = NT_SUCCESS(status) ? session.as<uint64_t>() : 0;
        if (NT_SUCCESS(status))
            EXPECT_EQ(information, RecodeSessionLength);
        return status;
    }

    NTSTATUS end(uint64_t session) {
        LowBlock record(RecodeSessionLength);
        record.as<uint64_t>() = session;
        return controlRequest(IOCTL_VDISK_END_RECODE, record.data(), RecodeSessionLength);
    }
    NTSTATUS end() { return end(m_session); }

    NTSTATUS recode(LowBlock& data, uint32_t length, uint64_t position) {
        return recodeIn(m_session, data, length, position);
    }
    NTSTATUS recodeIn(uint64_t session, LowBlock& data, uint32_t length, uint64_t position) {
        LowBlock record(sizeof(VDiskRecodeSessionBuffer));
        auto& r = record.as<VDiskRecodeSessionBuffer>();
        r.request.buffer = data.address();
        r.request.length = length;
        r.request.position = position;
        r.session = session;
        return controlRequest(IOCTL_VDISK_RECODE_BUFFER, record.data(), RecodeSessionBufferLength);
    }

    uint64_t m_session = 0;

    // Recodes a patterned buffer: the request's status, and whether the bytes came back as
    // they were.
    std::pair<NTSTATUS, bool> recodePattern(uint32_t length, uint64_t position, uint32_t seed) {
        const std::vector<uint8_t> bytes = pattern(length, seed);
        LowBlock data(length);
        put(data, bytes);
        const NTSTATUS status = recode(data, length, position);
        return {status, get(data, length) == bytes};
    }

    // The stored form of plain bytes under a side, computed with the cipher suite.
    static std::vector<uint8_t> stored(const Side& s, const std::vector<uint8_t>& plain,
                                       uint64_t position) {
        std::vector<uint8_t> out(plain);
        if (!CipherIds::isEncrypting(s.id))
            return out;
        Driver::CipherPtr cipher = Driver::createCipher(s.id);
        EXPECT_TRUE(cipher);
        EXPECT_TRUE(Driver::keyFromPassword(
            *cipher, s.password.empty() ? nullptr : s.password.c_str(), s.key));
        EXPECT_TRUE(Driver::sealSectors(*cipher, plain.data(), out.data(), position, out.size()));
        return out;
    }

    // Plain bytes stored under `from`, recoded in one request in `data`, come back stored
    // under `to`.
    void expectRecoded(const Side& from, const Side& to, LowBlock& data,
                       const std::vector<uint8_t>& plain, uint64_t position) {
        SCOPED_TRACE(std::to_string(from.id) + " -> " + std::to_string(to.id));
        const auto length = uint32_t(plain.size());
        ASSERT_EQ(begin(from, to), STATUS_SUCCESS);
        put(data, stored(from, plain, position));
        ASSERT_EQ(recode(data, length, position), STATUS_SUCCESS);
        EXPECT_EQ(get(data, length), stored(to, plain, position));
        EXPECT_EQ(end(), STATUS_SUCCESS);
    }
};

// Every pair of sides turns data stored under one into data stored under the other.
TEST_F(Recode, ChangesCipherAndKey) {
    const uint32_t length = 1 << 20;
    const uint64_t position = 3 * 65536 + 4096;
    std::vector<uint8_t> plain = pattern(length, 4);
    const Side sides[] = {side(CipherIds::None, "", 0), side(CipherIds::Aes256, "old", 1),
                          side(CipherIds::GostGamma, "", 2),
                          side(CipherIds::Blowfish448, "new password", 3),
                          side(CipherIds::Cast256, "x", 4)};
    LowBlock data(length);
    for (const Side& from : sides) {
        for (const Side& to : sides) {
            expectRecoded(from, to, data, plain, position);
            if (HasFatalFailure())
                return;
        }
    }
}

// Long buffers are transformed a slice at a time, in pieces shared between two threads: the
// slices' and pieces' edges (a length that is no multiple of either, a position off any page
// edge) give the same bytes as the cipher suite in one pass, for every kind of side.
TEST_F(Recode, LongBuffersGiveTheSameBytesAsOnePass) {
    const uint32_t length = 3 * 1048576 + 5 * 4096 + 512;
    const uint64_t position = (uint64_t(5) << 32) + 7 * 512;
    std::vector<uint8_t> plain = pattern(length, 12);
    const std::pair<Side, Side> pairs[] = {
        {side(CipherIds::Aes256, "old", 1), side(CipherIds::Twofish256, "new", 2)},
        {side(CipherIds::Twofish256, "new", 2), side(CipherIds::GostGammaBackLink, "", 3)},
        {side(CipherIds::None, "", 0), side(CipherIds::Cast256, "c", 4)},
        {side(CipherIds::GostGamma, "g", 5), side(CipherIds::None, "", 0)},
    };
    LowBlock data(length);
    for (const auto& [from, to] : pairs) {
        expectRecoded(from, to, data, plain, position);
        if (HasFatalFailure())
            return;
    }
}

TEST_F(Recode, RejectedLengthLeavesBufferMaskedOnly) {
    const Side aes = side(CipherIds::Aes256, "pw", 7);
    ASSERT_EQ(begin(aes, Side{}), STATUS_SUCCESS);
    std::vector<uint8_t> bytes = pattern(1000, 5);
    LowBlock data(1000);
    put(data, bytes);
    EXPECT_EQ(recode(data, 1000, 512), STATUS_INVALID_PARAMETER);
    Driver::positionMask(bytes.data(), 512, bytes.size());
    EXPECT_EQ(get(data, 1000), bytes);
}

TEST_F(Recode, RejectedByTargetCipher) {
    // Twofish (unit 16) refuses 1000 bytes: with no source cipher the buffer stays as it was.
    ASSERT_EQ(begin(Side{}, side(CipherIds::Twofish256, "t", 1)), STATUS_SUCCESS);
    EXPECT_EQ(recodePattern(1000, 0, 6), std::make_pair(STATUS_INVALID_PARAMETER, true));
}

TEST_F(Recode, ASessionWithoutCiphersLeavesTheBufferUnchanged) {
    ASSERT_EQ(begin(Side{}, Side{}), STATUS_SUCCESS);
    EXPECT_EQ(recodePattern(1000, 77, 8), std::make_pair(STATUS_SUCCESS, true));
}

// A recode request that names no session of its caller fails with its buffer untouched:
// nothing a caller could take for recoded data comes back with success.
TEST_F(Recode, ARequestWithoutItsOwnSessionFails) {
    std::vector<uint8_t> bytes = pattern(1024, 9);
    LowBlock data(1024);
    put(data, bytes);
    LowBlock legacy(sizeof(VDiskRecodeBuffer));
    legacy.as<VDiskRecodeBuffer>() = VDiskRecodeBuffer{data.address(), 1024, 0};
    EXPECT_EQ(controlRequest(IOCTL_VDISK_RECODE_BUFFER, legacy.data(), RecodeBufferLength),
              STATUS_INVALID_HANDLE);
    EXPECT_EQ(recodeIn(0, data, 1024, 0), STATUS_INVALID_HANDLE);
    EXPECT_EQ(recodeIn(0x1234567887654321, data, 1024, 0), STATUS_INVALID_HANDLE);
    ASSERT_EQ(begin(side(CipherIds::Aes256, "a", 1), Side{}), STATUS_SUCCESS);
    ASSERT_EQ(end(), STATUS_SUCCESS);
    EXPECT_EQ(recode(data, 1024, 0), STATUS_INVALID_HANDLE);
    EXPECT_EQ(end(), STATUS_INVALID_HANDLE);
    // A begin without room for the session's id starts none.
    LowBlock keys(sizeof(VDiskRecodeKeys));
    EXPECT_EQ(controlRequest(IOCTL_VDISK_BEGIN_RECODE, keys.data(), RecodeKeysLength),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(begin(side(CipherIds::Aes256, "a", 1), Side{}, 127), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(get(data, 1024), bytes);
}

// Two changes at once each keep their own keys; another caller neither ends a session nor
// recodes with it, nor does its begin replace it. (Other processes of the same account are
// refused the same way; the end-to-end tests run those.)
TEST_F(Recode, SessionsBelongToTheCallerThatBeganThem) {
    const Side aes = side(CipherIds::Aes256, "a", 1);
    const Side cast = side(CipherIds::Cast256, "c", 2);
    const Side twofish = side(CipherIds::Twofish256, "t", 3);
    const std::vector<uint8_t> plain = pattern(65536, 21);
    const uint32_t me = ::getuid();
    const uint32_t other = 61234;
    ASSERT_EQ(begin(aes, cast), STATUS_SUCCESS);
    const uint64_t mine = m_session;

    actAs(other);
    ASSERT_EQ(begin(cast, twofish), STATUS_SUCCESS);
    const uint64_t theirs = m_session;
    EXPECT_NE(theirs, mine);
    LowBlock data(plain.size());
    put(data, stored(aes, plain, 4096));
    for (int attempt = 0; attempt < 20; ++attempt)
        EXPECT_EQ(end(mine), STATUS_INVALID_HANDLE);
    EXPECT_EQ(recodeIn(mine, data, uint32_t(plain.size()), 4096), STATUS_INVALID_HANDLE);
    EXPECT_EQ(get(data, plain.size()), stored(aes, plain, 4096));
    put(data, stored(cast, plain, 4096));
    ASSERT_EQ(recodeIn(theirs, data, uint32_t(plain.size()), 4096), STATUS_SUCCESS);
    EXPECT_EQ(get(data, plain.size()), stored(twofish, plain, 4096));

    actAs(me);
    EXPECT_EQ(end(theirs), STATUS_INVALID_HANDLE);
    put(data, stored(aes, plain, 4096));
    ASSERT_EQ(recodeIn(mine, data, uint32_t(plain.size()), 4096), STATUS_SUCCESS);
    EXPECT_EQ(get(data, plain.size()), stored(cast, plain, 4096));
    EXPECT_EQ(end(mine), STATUS_SUCCESS);
    actAs(other);
    EXPECT_EQ(end(theirs), STATUS_SUCCESS);
}

// An account cannot pile up sessions without bound, nor take every other account's room.
TEST_F(Recode, AnAccountHoldsABoundedNumberOfSessions) {
    actAs(61234);
    std::vector<uint64_t> sessions;
    NTSTATUS status = STATUS_SUCCESS;
    for (int i = 0; i < 40 && NT_SUCCESS(status = begin(Side{}, Side{})); ++i)
        sessions.push_back(m_session);
    EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(sessions.size(), 8u);
    actAs(::getuid());
    EXPECT_EQ(begin(Side{}, Side{}), STATUS_SUCCESS);
    actAs(61234);
    EXPECT_EQ(end(sessions.front()), STATUS_SUCCESS);
    EXPECT_EQ(begin(Side{}, Side{}), STATUS_SUCCESS);
}

// A side that cannot be set up fails the begin request and leaves no side behind.
TEST_F(Recode, FailedSetUpLeavesNoSide) {
    Kernel::PoolStats::failAllocations(Kernel::poolTag("Ddk "), 1);
    EXPECT_EQ(begin(side(CipherIds::Aes256, "a", 1), side(CipherIds::Cast256, "b", 2)),
              STATUS_INSUFFICIENT_RESOURCES);
    Kernel::PoolStats::failAllocations(0, 0);

    LowBlock record(sizeof(VDiskRecodeKeys));
    auto& r = record.as<VDiskRecodeKeys>();
    r.recodeFrom = CipherIds::Aes256;
    r.recodeTo = CipherIds::Aes256;
    r.toPassword = unmappedLowAddress();
    LowBlock session(RecodeSessionLength);
    EXPECT_EQ(controlRequest(IOCTL_VDISK_BEGIN_RECODE, record.data(), sizeof(VDiskRecodeKeys),
                             session.data(), RecodeSessionLength),
              STATUS_ACCESS_VIOLATION);
    EXPECT_EQ(session.as<uint64_t>(), 0u);
    EXPECT_EQ(recodePattern(1024, 0, 11), std::make_pair(STATUS_INVALID_HANDLE, true));
}

TEST_F(Recode, BadBufferAddressIsRefused) {
    ASSERT_EQ(begin(side(CipherIds::Aes256, "a", 1), Side{}), STATUS_SUCCESS);
    LowBlock record(sizeof(VDiskRecodeSessionBuffer));
    auto& r = record.as<VDiskRecodeSessionBuffer>();
    r.request.buffer = unmappedLowAddress();
    r.session = m_session;
    for (uint32_t length : {4096u, 2u << 20}) { // a chunk at a time, and whole
        r.request.length = length;
        EXPECT_EQ(
            controlRequest(IOCTL_VDISK_RECODE_BUFFER, record.data(), RecodeSessionBufferLength),
            STATUS_ACCESS_VIOLATION);
    }
    r.request.buffer = 0;
    EXPECT_EQ(controlRequest(IOCTL_VDISK_RECODE_BUFFER, record.data(), RecodeSessionBufferLength),
              STATUS_ACCESS_VIOLATION);
}

} // namespace
} // namespace DriverTest
