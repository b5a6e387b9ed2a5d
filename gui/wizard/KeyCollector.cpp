/*
 * Builds a 56-byte key: each mouse movement shifts one bit, from the movement and a pseudo-random
 * byte, into the current byte, and each click mixes in another random byte and moves on to the
 * next. After the 56th click the bytes are XORed with freshly generated container key bytes, and
 * key() hands the result out only then.
 */
#include "KeyCollector.h"

#include "ContainerKey.h"

#include "TickCount.h"
#include "shared/PelkRandom.h"

#include <string.h>

#include <type_traits>

namespace PelkWizard {

static_assert(std::is_same_v<tManualKey, PelkContainers::tContainerKey>);

tKeyCollector::~tKeyCollector() {
    explicit_bzero(m_bytes.data(), m_bytes.size());
    explicit_bzero(m_key.data(), m_key.size());
}

void tKeyCollector::mouseMove(int x, int y) {
    if (complete())
        return;
    // The first movement pairs the point with itself, so the product is zero and the bit comes
    // from r alone.
    if (!m_hasLast) {
        m_lastX = x;
        m_lastY = y;
        m_hasLast = true;
    }
    const int r = (PelkUtilities::rand() & 0xFF) % 255;
    const long long product = static_cast<long long>(m_lastY - y) * (m_lastX - x);
    const int m = static_cast<int>(product % 255) & 0xFF; // remainder keeps the product's sign
    // Example: moving from (10,10) to (13,14) gives (-4)*(-3) = 12; with r = 200, 12 ^ 200 = 196 >
    // 128, so a 1 is shifted in.
    const bool bit = static_cast<uint8_t>(m ^ r) > 128;
    uint8_t& current = m_bytes[static_cast<size_t>(m_finished)];
    // The cast to a byte drops older bits, so only the last eight movements before a click remain.
    current = static_cast<uint8_t>((current << 1) | (bit ? 1 : 0));
    m_lastX = x;
    m_lastY = y;
}

bool tKeyCollector::click(int x, int y, tDotColour& colour) {
    if (complete())
        return false;
    uint8_t& current = m_bytes[static_cast<size_t>(m_finished)];
    current ^= static_cast<uint8_t>(PelkUtilities::rand() & 0xFF);
    PelkUtilities::srand(PelkContainers::tickCount());
    // OR with 0xA0 keeps each channel at 160 or more.
    colour.red = current | 0xA0;
    colour.green = static_cast<uint8_t>(~current) | 0xA0;
    colour.blue = (current ^ 0x53) | 0xA0;
    m_lastX = x;
    m_lastY = y;
    m_hasLast = true;
    ++m_finished;
    if (complete()) {
        PelkContainers::tContainerKey random{};
        // If generation fails, m_keyReady stays false and key() refuses even though all bytes were
        // collected.
        m_keyReady = PelkContainers::generateContainerKey(random);
        for (size_t i = 0; i < m_key.size(); ++i)
            m_key[i] = m_bytes[i] ^ random[i];
        explicit_bzero(random.data(), random.size());
    }
    return true;
}

bool tKeyCollector::key(PelkContainers::tContainerKey& out) const {
    if (!complete() || !m_keyReady)
        return false;
    out = m_key;
    return true;
}

} // namespace PelkWizard
