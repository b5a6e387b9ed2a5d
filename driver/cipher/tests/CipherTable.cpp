/*
 * Builds, once, the table of cipher rows that the shared cipher tests run over, together with the
 * Crypto++ reference encryptions those rows point to. The family helpers (aes, blowfish, gost,
 * sixteenByteBlocks) fill each row with that family's constants. The make template turns
 * constructor arguments into a plain factory pointer. Each reference function pads the key to 32
 * bytes, reverses 4-byte words where Crypto++ reads big-endian, or both, so that Crypto++ sees the
 * key and data the way the driver does.
 */
#include "CipherTable.h"

#include "cipher/aes/Aes256.h"
#include "cipher/blowfish/Blowfish.h"
#include "cipher/cast256/Cast256.h"
#include "cipher/gost/Gost.h"
#include "cipher/twofish/Twofish.h"

#include <cryptopp/aes.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/cast.h>
#include <cryptopp/modes.h>
#include <cryptopp/twofish.h>

namespace TestSupport {

namespace {

// Fills a short key with zeros up to 32 bytes and cuts a longer one to 32, which matches rows with
// padsShortKeys; e.g. a 5-byte key becomes those 5 bytes followed by 27 zeros.
Bytes padded32(Bytes key) {
    key.resize(32, 0);
    return key;
}

// ECB applies the raw block cipher to each block on its own, with no IV or chaining, so the output
// is exactly the driver's per-unit transform; callers only pass whole blocks.
template <typename Cipher> Bytes ecbEncrypt(const Bytes& key, const Bytes& plain) {
    typename CryptoPP::ECB_Mode<Cipher>::Encryption e(key.data(), key.size());
    Bytes out(plain.size());
    e.ProcessData(out.data(), plain.data(), plain.size());
    return out;
}

} // namespace

// AES-256 and Twofish read key and data in the driver's byte order, so only the key padding is
// needed here.
Bytes referenceAes256(const Bytes& key, const Bytes& plain) {
    return ecbEncrypt<CryptoPP::AES>(padded32(key), plain);
}

Bytes referenceTwofish(const Bytes& key, const Bytes& plain) {
    return ecbEncrypt<CryptoPP::Twofish>(padded32(key), plain);
}

// Crypto++ reads the halves big-endian; reversing each half on the way in and out gives
// this system's order. The key is used as it is (Blowfish cycles a short key).
Bytes referenceBlowfish(const Bytes& key, const Bytes& plain) {
    return reverseWords(ecbEncrypt<CryptoPP::Blowfish>(key, reverseWords(plain)));
}

// Crypto++ follows RFC 2612 and reads key and block words big-endian.
Bytes referenceCast256(const Bytes& key, const Bytes& plain) {
    // Padding comes before the word reversal, so the zeros fill the trailing words; e.g. a 5-byte
    // key k0..k4 gives the words k3 k2 k1 k0, then 0 0 0 k4, then six all-zero words.
    return reverseWords(
        ecbEncrypt<CryptoPP::CAST256>(reverseWords(padded32(key)), reverseWords(plain)));
}

namespace {

using Driver::CipherPtr;

// Binds constructor arguments as template values, so each instantiation is a function taking no
// arguments that fits CipherCase::make; e.g. make<Driver::Blowfish, 5, 32> calls
// makeCipher<Driver::Blowfish>(5, 32).
template <typename Cipher, auto... Args> CipherPtr make() {
    return makeCipher<Cipher>(Args...);
}

// The three AES rows differ only in name and path; the fixture uses path to pick the
// implementation before the test makes any object.
CipherCase aes(const char* name, Path path) {
    return {.name = name,
            .make = make<Driver::Aes256>,
            .id = 1,
            .keyLength = 32,
            .blockSize = 16,
            .wholeBuffer = false,
            .path = path,
            .vectorFile = "aes256.vec",
            .vectorSection = "AES-256",
            .plainField = "In",
            .cipherField = "Out",
            .vectorCount = 5,
            .reference = referenceAes256,
            .randomCases = 300,
            .maxRandomUnits = 64,
            .partialLengths = {1, 8, 15, 17, 24, 40, 63},
            .emptyCallSucceeds = false, // one call is exactly one block
            .emptyKeyAccepted = true,
            .padsShortKeys = true,
            .liveScheduleBytes = 400,
            .leftAfterWipe = 16,
            .liveShowsKey = true};
}

// Id and KeyLength are template values because make needs them at compile time; the same pair
// fills id and keyLength, so the factory and the row cannot disagree. The reference takes the key
// unpadded because Blowfish cycles a short key.
template <uint32_t Id, uint32_t KeyLength> CipherCase blowfish(const char* name, size_t vectors) {
    return {.name = name,
            .make = make<Driver::Blowfish, Id, KeyLength>,
            .id = Id,
            .keyLength = KeyLength,
            .blockSize = 8,
            .wholeBuffer = true,
            .path = std::nullopt,
            .vectorFile = "blowfish.vec",
            .vectorSection = "",
            .plainField = "Plaintext",
            .cipherField = "Ciphertext",
            .vectorCount = vectors,
            .reference = referenceBlowfish,
            .randomCases = 150,
            .maxRandomUnits = 70, // odd counts too: the tail after the interleaved groups
            .partialLengths = {1, 4, 7, 9, 12, 15, 20, 63},
            .emptyCallSucceeds = true,
            .emptyKeyAccepted = false,
            .padsShortKeys = false,
            .liveScheduleBytes = 4000,
            .leftAfterWipe = 16,
            .liveShowsKey = false};
}

// Mode is a template value because it is passed to make. unit is the row's block size (8 for
// Simple, 16 for the gamma modes). With no reference, the random checks compare the object with a
// second GOST object keyed the same way.
template <Driver::Gost::Mode Mode>
CipherCase gost(const char* name, const char* section, uint32_t id, uint32_t unit, bool whole,
                size_t vectors) {
    return {.name = name,
            .make = make<Driver::Gost, Mode>,
            .id = id,
            .keyLength = 32,
            .blockSize = unit,
            .wholeBuffer = whole,
            .path = std::nullopt,
            .vectorFile = "gost.vec",
            .vectorSection = section,
            .plainField = "In",
            .cipherField = "Out",
            .vectorCount = vectors,
            .reference = nullptr,
            .randomCases = 20,
            .maxRandomUnits = 35,
            // Direct calls take any multiple of 8 bytes in every mode.
            .partialLengths = {1, 4, 12, 20, 63},
            .emptyCallSucceeds = true,
            .emptyKeyAccepted = true,
            .padsShortKeys = true,
            .liveScheduleBytes = 200,
            .leftAfterWipe = 24,
            .liveShowsKey = false};
}

// Twofish and CAST-256 share every field except the factory, vector file, section, vector count,
// reference and live schedule size, which are passed in at run time.
CipherCase sixteenByteBlocks(const char* name, CipherPtr (*factory)(), uint32_t id,
                             const char* file, const char* section, size_t vectors,
                             Bytes (*reference)(const Bytes&, const Bytes&), size_t live) {
    return {.name = name,
            .make = factory,
            .id = id,
            .keyLength = 32,
            .blockSize = 16,
            .wholeBuffer = true,
            .path = std::nullopt,
            .vectorFile = file,
            .vectorSection = section,
            .plainField = "Plaintext",
            .cipherField = "Ciphertext",
            .vectorCount = vectors,
            .reference = reference,
            .randomCases = 200,
            .maxRandomUnits = 40,
            .partialLengths = {1, 4, 8, 15, 17, 24, 40, 63},
            .emptyCallSucceeds = true,
            .emptyKeyAccepted = false,
            .padsShortKeys = true,
            .liveScheduleBytes = live,
            .leftAfterWipe = 16,
            .liveShowsKey = false};
}

} // namespace

// The function-local static builds the table on the first call and returns the same vector after
// that; every row has a distinct id.
const std::vector<CipherCase>& cipherTable() {
    using Mode = Driver::Gost::Mode;
    // Both Blowfish rows read the same file; they use 60 and 62 vectors because the test skips any
    // vector whose key is longer than keyLength.
    static const std::vector<CipherCase> table{
        aes("Aes256Portable", Path::Portable),
        aes("Aes256Instructions", Path::Instructions),
        aes("Aes256WideInstructions", Path::WideInstructions),
        gost<Mode::Simple>("GostSimple", "Simple", 2, 8, true, 7),
        gost<Mode::Gamma>("GostGamma", "Gamma", 3, 16, false, 6),
        gost<Mode::GammaBackLink>("GostGammaBackLink", "GammaBackLink", 4, 16, false, 6),
        // Two of the published vectors have keys longer than 32 bytes.
        blowfish<5, 32>("Blowfish256", 60),
        blowfish<6, 56>("Blowfish448", 62),
        sixteenByteBlocks("Twofish", make<Driver::Twofish>, 7, "twofish.vec", "", 1 + 49,
                          referenceTwofish, 4000),
        sixteenByteBlocks("Cast256", make<Driver::Cast256>, 8, "cast256.vec", "Rfc2612", 3,
                          referenceCast256, 200),
    };
    return table;
}

} // namespace TestSupport
