/*
 * Writes and reads the chunked encrypted file format with zlib and Crypto++, as a second
 * implementation for checking the tool. The key is SHA-256 of the password, or of the settings'
 * default file password when the password is empty, with each byte XORed against
 * settings.fileKeyBase and offset by its index. Encryption cuts the input into chunks of at most
 * Chunk bytes. Each chunk is compressed, padded to a multiple of 8 and enciphered one 8-byte block
 * at a time. The result is a little-endian chunk count, then per chunk three little-endian words
 * (plain, compressed and stored length) followed by the stored bytes. Decryption walks the same
 * layout and checks each length against the bytes that remain.
 */
#include "IndependentFileWriter.h"

#include <cryptopp/blowfish.h>
#include <cryptopp/sha.h>
#include <zlib.h>

#include <algorithm>
#include <random>

namespace ToolsTest {

namespace {

// Upper bound on plain bytes per record; the reader refuses any record claiming more.
constexpr size_t Chunk = 1048576;

// Least significant byte first: 0x01020304 is appended as 04 03 02 01.
void putLe(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t getLe(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Each key byte wraps mod 256, so digest 0xFF with base 0x00 at i = 3 gives 0x02.
std::vector<uint8_t> keyOf(const std::string& password, const PelkTools::tToolSettings& s) {
    const std::string& hashed = password.empty() ? s.fileDefaultPassword : password;
    uint8_t digest[32];
    CryptoPP::SHA256().CalculateDigest(digest, reinterpret_cast<const uint8_t*>(hashed.data()),
                                       hashed.size());
    std::vector<uint8_t> key(32);
    for (size_t i = 0; i < 32; ++i)
        key[i] = static_cast<uint8_t>((digest[i] ^ s.fileKeyBase[i]) + i);
    return key;
}

// The format keeps each half of a block little-endian; Crypto++ takes them big-endian.
template <typename Cipher> void crypt(Cipher& cipher, uint8_t* data, size_t length) {
    // length must be a multiple of 8, which both callers guarantee. Blocks are processed
    // independently, so equal plain blocks give equal cipher blocks.
    for (size_t at = 0; at < length; at += 8) {
        uint8_t block[8];
        for (int i = 0; i < 4; ++i) {
            block[i] = data[at + 3 - i];
            block[4 + i] = data[at + 7 - i];
        }
        cipher.ProcessBlock(block);
        for (int i = 0; i < 4; ++i) {
            data[at + 3 - i] = block[i];
            data[at + 7 - i] = block[4 + i];
        }
    }
}

} // namespace

std::vector<uint8_t> independentEncrypt(const std::vector<uint8_t>& plain,
                                        const std::string& password,
                                        const PelkTools::tToolSettings& settings,
                                        const tWriterOptions& options) {
    const auto key = keyOf(password, settings);
    CryptoPP::Blowfish::Encryption cipher(key.data(), key.size());
    std::mt19937 random(options.seed);
    std::vector<uint8_t> out;
    // Rounds up: 2.5 chunks of input gives 3. Empty input gives 0 chunks, so the output is only
    // the four-byte count.
    const size_t chunks = (plain.size() + Chunk - 1) / Chunk;
    putLe(out, static_cast<uint32_t>(chunks));
    for (size_t i = 0; i < chunks; ++i) {
        const size_t p = std::min(Chunk, plain.size() - i * Chunk);
        // Twice a chunk leaves room for zlib's worst-case growth plus up to 7 padding bytes.
        std::vector<uint8_t> packed(2 * Chunk);
        uLongf c = packed.size();
        // An empty result means failure; a successful result always holds at least the four-byte
        // count.
        if (compress(packed.data(), &c, plain.data() + i * Chunk, p) != Z_OK)
            return {};
        // Rounds c up to whole blocks: c = 13 gives s = 16, and c = 16 stays 16.
        const size_t s = (c + 7) / 8 * 8;
        for (size_t j = c; j < s; ++j)
            packed[j] = options.randomPadding ? static_cast<uint8_t>(random()) : 0;
        crypt(cipher, packed.data(), s);
        putLe(out, static_cast<uint32_t>(p));
        putLe(out, static_cast<uint32_t>(c));
        putLe(out, static_cast<uint32_t>(s));
        out.insert(out.end(), packed.begin(), packed.begin() + static_cast<long>(s));
    }
    return out;
}

bool independentDecrypt(const std::vector<uint8_t>& file, const std::string& password,
                        const PelkTools::tToolSettings& settings, std::vector<uint8_t>& plain) {
    // If a later chunk fails, plain keeps the earlier chunks even though the call returns false.
    plain.clear();
    if (file.size() < 4)
        return false;
    const auto key = keyOf(password, settings);
    CryptoPP::Blowfish::Decryption cipher(key.data(), key.size());
    const uint32_t chunks = getLe(file.data());
    size_t at = 4;
    for (uint32_t i = 0; i < chunks; ++i) {
        // at never passes file.size(), because every advance is checked first, so this subtraction
        // cannot wrap.
        if (file.size() - at < 12)
            return false;
        const uint32_t p = getLe(&file[at]), c = getLe(&file[at + 4]), s = getLe(&file[at + 8]);
        at += 12;
        if (p > Chunk || c > s || s % 8 || file.size() - at < s)
            return false;
        std::vector<uint8_t> stored(file.begin() + static_cast<long>(at),
                                    file.begin() + static_cast<long>(at + s));
        at += s;
        crypt(cipher, stored.data(), s);
        std::vector<uint8_t> chunk(p);
        uLongf produced = p;
        // Only c bytes are inflated, so the padding is ignored. The inflated chunk must match p
        // exactly.
        if (uncompress(chunk.data(), &produced, stored.data(), c) != Z_OK || produced != p)
            return false;
        plain.insert(plain.end(), chunk.begin(), chunk.end());
    }
    // Trailing bytes after the last record make the file invalid.
    return at == file.size();
}

} // namespace ToolsTest
