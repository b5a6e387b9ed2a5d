/*
 * Produces the keystream by writing successive 128-bit counter values big-endian and encrypting
 * them in place with AES-256. fill hands out the stream in order. When nothing is left over it
 * generates whole 64 KiB pieces straight into the caller's buffer; otherwise it goes through
 * m_block, whose unread tail is always handed out first. A seed must come before fill, and the
 * destructor wipes the counter and the buffered keystream.
 */
#include "RandomFill.h"

#include "cipher/SecureWipe.h"
#include "shared/CipherIds.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <sys/random.h>

namespace PelkContainers {

namespace {

constexpr size_t Chunk = 64 * 1024; // keystream made this much at a time: it stays in cache

uint64_t loadBe64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
}

void storeBe64(uint8_t* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

bool randomBytes(uint8_t* out, size_t length) {
    while (length > 0) {
        ssize_t got = getrandom(out, length, 0);
        if (got <= 0)
            return false;
        out += got;
        length -= static_cast<size_t>(got);
    }
    return true;
}

} // namespace

CRandomFill::CRandomFill() = default;

CRandomFill::~CRandomFill() {
    Driver::secureWipe(&m_high, sizeof m_high);
    Driver::secureWipe(&m_low, sizeof m_low);
    if (!m_block.empty())
        Driver::secureWipe(m_block.data(), m_block.size());
}

bool CRandomFill::seed() {
    uint8_t material[48];
    // 48 bytes hold a 32-byte key and a 16-byte starting counter, and they are wiped whether or
    // not seeding succeeds.
    const bool ok = randomBytes(material, sizeof material) && seedWith(material);
    Driver::secureWipe(material, sizeof material);
    return ok;
}

bool CRandomFill::seedWith(const uint8_t* keyAndCounter) {
    m_cipher = Driver::createCipher(CipherIds::Aes256);
    if (!m_cipher || !m_cipher->setKey(keyAndCounter, 32)) {
        m_cipher.reset();
        return false;
    }
    m_high = loadBe64(keyAndCounter + 32);
    m_low = loadBe64(keyAndCounter + 40);
    m_block.assign(Chunk, 0);
    // m_used equal to Chunk means the buffer holds nothing unread.
    m_used = Chunk; // nothing made yet
    return true;
}

bool CRandomFill::generate(uint8_t* out, size_t length) {
    for (size_t at = 0; at < length; at += 16) {
        storeBe64(out + at, m_high);
        storeBe64(out + at + 8, m_low);
        // When the low half wraps to zero it carries into the high half, as in a 128-bit add.
        if (++m_low == 0)
            ++m_high;
    }
    return m_cipher->encryptUnits(out, out, length);
}

bool CRandomFill::refill() {
    m_used = 0;
    return generate(m_block.data(), Chunk);
}

bool CRandomFill::fill(uint8_t* data, size_t length) {
    if (!m_cipher)
        return false;
    while (length > 0) {
        // Whole pieces straight into the caller's buffer: no copy.
        if (m_used == Chunk && length >= Chunk) {
            const size_t whole = length / Chunk * Chunk;
            for (size_t at = 0; at < whole; at += Chunk) {
                if (!generate(data + at, Chunk))
                    return false;
            }
            data += whole;
            length -= whole;
            continue;
        }
        if (m_used == Chunk && !refill())
            return false;
        const size_t n = std::min(length, Chunk - m_used);
        std::memcpy(data, m_block.data() + m_used, n);
        m_used += n;
        data += n;
        length -= n;
    }
    return true;
}

} // namespace PelkContainers
