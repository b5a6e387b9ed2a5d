/*
 * Supplies the content of each wipe pass from a table of 35 words, where passes 0 to 3 and 31 to
 * 34 are random and their table slots go unused. fillPass writes a word's bytes lowest first, so
 * the buffer holds the word in little-endian order whatever the host's byte order.
 */
#include "WipePasses.h"

#include "shared/PelkRandom.h"

namespace PelkTools {

namespace {

constexpr uint32_t PatternWords[WipePassCount] = {
    0,          0,          0,          0, // random
    0x55555555, 0xAAAAAAAA, 0x92492492, 0x49249249, 0x24924924, 0x00000000, 0x11111111, 0x22222222,
    0x33333333, 0x44444444, 0x55555555, 0x66666666, 0x77777777, 0x88888888, 0x99999999, 0xAAAAAAAA,
    0xBBBBBBBB, 0xCCCCCCCC, 0xDDDDDDDD, 0xEEEEEEEE, 0xFFFFFFFF, 0x92492492, 0x49249249, 0x24924924,
    0x6DB6DB6D, 0xB6DB6DB6, 0xDB6DB6DB, 0,          0,          0,          0, // random
};

} // namespace

bool isRandomPass(int pass) {
    return (pass >= 0 && pass <= 3) || (pass >= 31 && pass < WipePassCount);
}

uint32_t passWord(int pass) {
    // A pass outside 0 to 34 gives 0.
    return pass >= 0 && pass < WipePassCount ? PatternWords[pass] : 0;
}

void fillPass(int pass, uint8_t* buffer, size_t length) {
    if (isRandomPass(pass)) {
        for (size_t i = 0; i < length; ++i)
            buffer[i] = static_cast<uint8_t>(PelkUtilities::rand() % 255);
        return;
    }
    const uint32_t word = passWord(pass);
    // With 0x92492492 the bytes come out 92 24 49 92, repeating every four bytes; a length that is
    // not a multiple of 4 ends partway through a word.
    for (size_t i = 0; i < length; ++i)
        buffer[i] = static_cast<uint8_t>(word >> (8 * (i % 4)));
}

} // namespace PelkTools
