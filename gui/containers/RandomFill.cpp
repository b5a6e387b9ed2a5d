#include "RandomFill.h"

#include "cipher/SecureWipe.h"
#include "shared/CipherIds.h"

#include <algorithm>
#include <cstring>
#include <sys/random.h>

namespace PelkContainers {

namespace {

constexpr size_t Chunk = 64 * 1024; // keystream made this much at a time

// The 16-byte counter as a big-endian number, plus one.
void increment(uint8_t* counter) {
    for (int i = 15; i >= 0 && ++counter[i] == 0; --i) {
    }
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
    Driver::secureWipe(m_counter, sizeof m_counter);
    if (!m_block.empty())
        Driver::secureWipe(m_block.data(), m_block.size());
}

bool CRandomFill::seed() {
    uint8_t material[48];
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
    std::memcpy(m_counter, keyAndCounter + 32, sizeof m_counter);
    m_block.assign(Chunk, 0);
    m_used = Chunk; // nothing made yet
    return true;
}

bool CRandomFill::refill() {
    for (size_t at = 0; at < Chunk; at += 16) {
        std::memcpy(m_block.data() + at, m_counter, 16);
        increment(m_counter);
    }
    m_used = 0;
    return m_cipher->encryptUnits(m_block.data(), m_block.data(), Chunk);
}

bool CRandomFill::fill(uint8_t* data, size_t length) {
    if (!m_cipher)
        return false;
    while (length > 0) {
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
