/*
 * Encrypts or decrypts a buffer in place as one wide block. transform splits the buffer into two
 * halves and runs SealRounds Feistel rounds, each done by mixRound, which derives an AES-256 key
 * from one half and XORs a counter-mode keystream into the other. makeRoundKeys derives one key
 * per round from the seal key before any round runs, and RoundKeys wipes those keys when transform
 * returns. sealBuffer and unsealBuffer differ only in the order the rounds run.
 */
#include "BufferSeal.h"

#include "Hmac.h"

#include "cipher/BlockCipher.h"
#include "cipher/SecureWipe.h"
#include "shared/CipherIds.h"

#include <algorithm>
#include <cstring>

namespace Corvend {

using Driver::secureWipe;

namespace {

constexpr size_t AesBlock = 16;
// 256 bytes is sixteen 16-byte AES blocks, so each pass of mixRound's loop encrypts at most 16
// counter blocks.
constexpr size_t StreamChunk = 256; // counter blocks made and encrypted at a time

struct RoundKeys {
    uint8_t keys[SealRounds][MacLength];
    // Runs however transform returns, including its early false returns, so the round keys do not
    // outlive the call.
    ~RoundKeys() { secureWipe(keys, sizeof keys); }
};

void makeRoundKeys(const SealKey& key, RoundKeys& rounds) {
    HmacSha256 mac(key.data(), key.size());
    for (int r = 0; r < SealRounds; ++r) {
        // The round number is the sixth byte, so the round keys differ only by this label under
        // the same seal key.
        const uint8_t label[6] = {'r', 'o', 'u', 'n', 'd', static_cast<uint8_t>(r)};
        mac.mac(label, sizeof label, rounds.keys[r]);
    }
}

// Least significant byte first: 0x0102 becomes 02 01 00 00 00 00 00 00.
void putLe64(uint8_t* out, uint64_t value) {
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// target ^= F(roundKey, source), with the whole buffer's length mixed in so that buffers of
// different lengths are unrelated permutations.
bool mixRound(Driver::BlockCipher& stream, const uint8_t* roundKey, uint64_t totalLength,
              const uint8_t* source, size_t sourceLength, uint8_t* target, size_t targetLength) {
    uint8_t lengthBytes[8];
    putLe64(lengthBytes, totalLength);
    uint8_t streamKey[MacLength];
    HmacSha256 mac(roundKey, MacLength);
    // The stream key covers the total length and the whole source half, so a change to any source
    // byte or to the length gives a different keystream for the target.
    mac.mac(lengthBytes, sizeof lengthBytes, source, sourceLength, streamKey);
    const bool keyed = stream.setKey(streamKey, sizeof streamKey);
    secureWipe(streamKey, sizeof streamKey);
    if (!keyed)
        return false;

    uint8_t block[StreamChunk];
    // Counters run on across chunks: a 300-byte target uses counters 0..15 for its first 256 bytes
    // and 16..18 for the last 44.
    uint64_t counter = 0;
    bool ok = true;
    for (size_t done = 0; done < targetLength && ok;) {
        const size_t take = std::min(StreamChunk, targetLength - done);
        const size_t blocks = (take + AesBlock - 1) / AesBlock;
        // Each counter block holds the counter in its first eight bytes and zeros in the rest. A
        // partial chunk still encrypts whole blocks: take 44 gives (44+15)/16 = 3 blocks, of which
        // only 44 bytes are used.
        std::memset(block, 0, blocks * AesBlock);
        for (size_t b = 0; b < blocks; ++b)
            putLe64(block + b * AesBlock, counter++);
        ok = Driver::encryptRange(stream, block, block, blocks * AesBlock);
        for (size_t i = 0; i < take && ok; ++i)
            target[done + i] ^= block[i];
        done += take;
    }
    secureWipe(block, sizeof block);
    return ok;
}

bool transform(uint8_t* data, size_t length, const SealKey& key, bool forward) {
    // Checked before anything is created, so a rejected buffer is left as it was.
    if (length == 0 || length % SealUnit != 0)
        return false;
    Driver::CipherPtr stream = Driver::createCipher(CipherIds::Aes256);
    if (!stream)
        return false;
    RoundKeys rounds;
    makeRoundKeys(key, rounds);

    // Length is a multiple of 8, so both halves are equal and at least 4 bytes long: an 8-byte
    // buffer gives halves of 4 and 4.
    const size_t half = length / 2;
    uint8_t* left = data;
    uint8_t* right = data + half;
    const size_t rightLength = length - half;
    // Each round is its own inverse, so decryption runs them backwards.
    for (int step = 0; step < SealRounds; ++step) {
        const int r = forward ? step : SealRounds - 1 - step;
        // Even rounds key from the left half and change the right; odd rounds do the reverse. A
        // given r takes the same direction in both modes, which is what lets the reversed order
        // undo sealing.
        const bool ok =
            (r % 2 == 0)
                ? mixRound(*stream, rounds.keys[r], length, left, half, right, rightLength)
                : mixRound(*stream, rounds.keys[r], length, right, rightLength, left, half);
        if (!ok)
            return false; // only on a cipher fault; the caller's buffer is then unusable
    }
    return true;
}

} // namespace

bool sealBuffer(uint8_t* data, size_t length, const SealKey& key) {
    return transform(data, length, key, true);
}

bool unsealBuffer(uint8_t* data, size_t length, const SealKey& key) {
    return transform(data, length, key, false);
}

} // namespace Corvend
