// The driver's cipher objects and the sector transform built on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace Driver {

// Where cipher objects live. The driver points this at its tagged non-paged pool;
// user-mode code keeps the default (the C heap). Blocks must be 16-byte aligned.
struct CipherAllocator {
    void* (*allocate)(size_t size) noexcept;
    void (*release)(void* block) noexcept;
};
void setCipherAllocator(const CipherAllocator& allocator);
void resetCipherAllocator();

class BlockCipher {
public:
    virtual ~BlockCipher() = default;
    // The unit, in bytes, that lengths handed to encrypt/decrypt must be a multiple of.
    virtual uint32_t blockSize() const = 0;
    virtual bool setKey(const uint8_t* key, uint32_t length) = 0;
    // src and dst may be the same buffer. False (data untouched) on a bad length or no key.
    virtual bool encrypt(const uint8_t* src, uint8_t* dst, size_t length) = 0;
    virtual bool decrypt(const uint8_t* src, uint8_t* dst, size_t length) = 0;
    // For ciphers that take one unit per call: every unit of a whole range, in order, with the
    // result of one encrypt/decrypt call per unit (true only if every call succeeded). A cipher
    // may override these to keep several independent units in flight; results stay identical.
    virtual bool encryptUnits(const uint8_t* src, uint8_t* dst, size_t length);
    virtual bool decryptUnits(const uint8_t* src, uint8_t* dst, size_t length);

    // Null when memory is short; never throws.
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void* operator new(size_t size) = delete; // use createCipher
    static void operator delete(void* block) noexcept;

    BlockCipher(const BlockCipher&) = delete;
    BlockCipher& operator=(const BlockCipher&) = delete;

    const uint32_t cipherId;
    // True: encrypt/decrypt take any multiple of blockSize() in one call.
    const bool wholeBuffer;
    // Key bytes handed to setKey: 32, or 56 for Blowfish 448.
    const uint32_t keyLength;

protected:
    BlockCipher(uint32_t id, bool whole, uint32_t keyLen)
        : cipherId(id), wholeBuffer(whole), keyLength(keyLen) {}
};

using CipherPtr = std::unique_ptr<BlockCipher>;

constexpr uint32_t StoredKeyLength = 56;

// A new, unkeyed cipher for ids 1..8; null for any other id or when memory is short.
CipherPtr createCipher(uint32_t id);

// Keys the cipher from the masked 56-byte stored key and an 8-bit password
// (null or empty means the default password). The unmasked key is wiped before returning.
bool keyFromPassword(BlockCipher& cipher, const char* password, const uint8_t* storedKey);

// Apply the cipher to a whole buffer; false (nothing changed) if the length is not a
// multiple of the cipher's unit.
bool encryptRange(BlockCipher& cipher, const uint8_t* src, uint8_t* dst, size_t length);
bool decryptRange(BlockCipher& cipher, const uint8_t* src, uint8_t* dst, size_t length);

// XORs the mask of each byte's volume position into the buffer; its own inverse.
void positionMask(uint8_t* data, uint64_t position, size_t length);
// The same from one buffer into another (they may be the same; no other overlap).
void positionMaskInto(const uint8_t* from, uint8_t* to, uint64_t position, size_t length);

// The stored form of volume bytes at a position: encrypt then mask (dst may equal src).
bool sealSectors(BlockCipher& cipher, const uint8_t* plain, uint8_t* stored, uint64_t position,
                 size_t length);
// The same stored form for a buffer that goes to a device next: sealed a page at a time in a
// small buffer and written out past the caches, so the target's lines are neither read first
// nor left dirty for the transfer. stored must not overlap plain.
bool sealSectorsForTransfer(BlockCipher& cipher, const uint8_t* plain, uint8_t* stored,
                            uint64_t position, size_t length);
// The inverse, in place: unmask then decrypt.
bool openSectors(BlockCipher& cipher, uint8_t* data, uint64_t position, size_t length);
// The inverse from the stored bytes into another buffer (or in place when they are the same),
// without changing the stored bytes. False, with plain untouched, on a length that is not a
// whole number of cipher units.
bool openSectorsFrom(BlockCipher& cipher, const uint8_t* stored, uint8_t* plain,
                     uint64_t position, size_t length);

} // namespace Driver
