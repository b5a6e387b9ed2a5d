// Collects a container key from mouse movements and clicks, one byte per click. The key it
// hands out is those bytes XORed with as many bytes from the system's random source, so a key
// made by hand is never weaker than an automatic one, however the mouse was moved.
#pragma once

#include <array>
#include <cstdint>

namespace PelkWizard {

// Kept free of the header structures' include: Qt's keywords clash with their field names.
using tManualKey = std::array<uint8_t, 56>;

struct tDotColour {
    uint8_t red = 0, green = 0, blue = 0;
};

class tKeyCollector final {
public:
    static constexpr int kKeySize = 56; // a container key

    ~tKeyCollector();

    // A movement shifts one bit into the byte being collected.
    void mouseMove(int x, int y);
    // A click finishes the byte; false (and nothing changes) once the key is complete.
    // colour is the dot to draw for the byte.
    bool click(int x, int y, tDotColour& colour);

    int finished() const { return m_finished; }
    bool complete() const { return m_finished == kKeySize; }
    uint8_t lastByte() const { return m_finished > 0 ? m_bytes[m_finished - 1] : 0; }

    // The key once complete: the collected bytes XOR random bytes drawn when the last byte
    // was finished. False while incomplete or when the random source could not be read.
    bool key(tManualKey& out) const;

private:
    tManualKey m_bytes{};
    tManualKey m_key{};
    bool m_keyReady = false;
    int m_finished = 0;
    bool m_hasLast = false;
    int m_lastX = 0;
    int m_lastY = 0;
};

} // namespace PelkWizard
