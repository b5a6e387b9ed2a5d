/*
 * Derives seal keys with PBKDF2-HMAC-SHA256 over a fixed salt and keeps up to 8 recent results, so
 * a repeated password and iteration count skip the derivation. Entries are found by an HMAC tag of
 * the password under a random per-process key. Lookup, derivation and store all run under one
 * mutex. The cache page is mapped on first use; if the mapping or the random key fails, every call
 * simply derives the key. A test hook can replace the iteration count, and a counter records how
 * many derivations actually ran.
 */
#include "SealKey.h"

#include "Hmac.h"

#include "cipher/SecureWipe.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

namespace Corvend {

using Driver::secureWipe;

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t CacheEntries = 8;

// Entries are found by an HMAC of the password under a per-process random key, so the
// cache never holds the password itself.
struct CacheEntry {
    bool used;
    // A cached key is reused only for the same iteration count, so changing the test setting
    // forces a fresh derivation.
    uint32_t iterations;
    uint8_t tag[MacLength];
    SealKey key;
    // An entry idle for longer than SealKeyCacheSeconds is wiped at the next lookup.
    Clock::time_point lastUse;
};

struct CacheData {
    bool tagKeyReady;
    uint8_t tagKey[MacLength];
    CacheEntry entries[CacheEntries];
};

// The cache lives in its own page, kept out of core dumps and swap where the system allows,
// and is wiped when the process exits.
class KeyCache final {
public:
    KeyCache() {
        const long page = ::sysconf(_SC_PAGESIZE);
        // Rounds up to whole pages; for example, a 1500-byte CacheData on 4096-byte pages maps
        // 4096 bytes.
        m_length = ((sizeof(CacheData) + page - 1) / page) * page;
        void* memory =
            ::mmap(nullptr, m_length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        ::madvise(memory, m_length, MADV_DONTDUMP);
        ::mlock(memory, m_length); // best effort: the limit may be low
        // Placement new value-initialises the data, so every entry starts unused and tagKeyReady
        // starts false.
        m_data = new (memory) CacheData{};
        uint8_t* key = m_data->tagKey;
        size_t got = 0;
        // getrandom may return fewer bytes than requested, hence the loop until the key is full.
        while (got < MacLength) {
            const ssize_t n = ::getrandom(key + got, MacLength - got, 0);
            if (n <= 0)
                return; // no random key: the cache stays off
            got += static_cast<size_t>(n);
        }
        m_data->tagKeyReady = true;
    }

    ~KeyCache() {
        if (m_data == nullptr)
            return;
        secureWipe(m_data, sizeof(CacheData));
        ::munlock(m_data, m_length);
        ::munmap(m_data, m_length);
    }

    KeyCache(const KeyCache&) = delete;
    KeyCache& operator=(const KeyCache&) = delete;

    bool enabled() const { return m_data != nullptr && m_data->tagKeyReady; }

    void tagOf(const char* password, uint8_t* tag) {
        HmacSha256 mac(m_data->tagKey, MacLength);
        mac.mac(password, std::strlen(password), tag);
    }

    bool find(const uint8_t* tag, uint32_t iterations, SealKey& key) {
        const Clock::time_point now = Clock::now();
        bool found = false;
        for (CacheEntry& entry : m_data->entries) {
            if (!entry.used)
                continue;
            // Expired entries are wiped as the scan reaches them, which is why the scan goes on
            // after a hit.
            if (now - entry.lastUse > std::chrono::seconds(SealKeyCacheSeconds)) {
                secureWipe(&entry, sizeof entry);
                continue;
            }
            // sameTag looks at every byte without stopping early; only the first match is copied
            // out.
            if (!found && entry.iterations == iterations && sameTag(entry.tag, tag)) {
                key = entry.key;
                entry.lastUse = now;
                found = true;
            }
        }
        return found;
    }

    void store(const uint8_t* tag, uint32_t iterations, const SealKey& key) {
        // An unused entry is taken at once; otherwise the entry with the oldest lastUse is
        // overwritten, and ties keep the earlier entry, starting from entry 0.
        CacheEntry* target = &m_data->entries[0];
        for (CacheEntry& entry : m_data->entries) {
            if (!entry.used) {
                target = &entry;
                break;
            }
            if (entry.lastUse < target->lastUse)
                target = &entry; // the least recently used goes
        }
        target->used = true;
        target->iterations = iterations;
        std::memcpy(target->tag, tag, MacLength);
        target->key = key;
        target->lastUse = Clock::now();
    }

    void clear() {
        if (m_data != nullptr)
            secureWipe(m_data->entries, sizeof m_data->entries);
    }

    std::mutex& mutex() { return m_mutex; }

private:
    static bool sameTag(const uint8_t* a, const uint8_t* b) {
        uint8_t difference = 0;
        for (size_t i = 0; i < MacLength; ++i)
            difference |= a[i] ^ b[i];
        return difference == 0;
    }

    CacheData* m_data = nullptr;
    size_t m_length = 0;
    std::mutex m_mutex;
};

KeyCache& cache() {
    static KeyCache instance;
    return instance;
}

std::atomic<uint32_t> g_testIterations{0};
std::atomic<uint64_t> g_derivations{0};

// The size minus one leaves out the terminating zero of the SealSalt character array.
void derive(const char* password, uint32_t iterations, SealKey& key) {
    pbkdf2HmacSha256(password, std::strlen(password), SealSalt, sizeof SealSalt - 1, iterations,
                     key.data(), key.size());
    g_derivations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

void deriveSealKey(const char* password, SealKey& key) {
    // A null password is derived and cached the same way as an empty one.
    if (password == nullptr)
        password = "";
    const uint32_t iterations = sealKeyIterations();
    KeyCache& keys = cache();
    // Holding the lock across lookup, derivation and store means two threads asking with the same
    // password derive it only once, though all derivations also run one at a time.
    std::lock_guard lock(keys.mutex());
    if (!keys.enabled()) {
        derive(password, iterations, key);
        return;
    }
    uint8_t tag[MacLength];
    keys.tagOf(password, tag);
    if (!keys.find(tag, iterations, key)) {
        derive(password, iterations, key);
        keys.store(tag, iterations, key);
    }
    // The tag is wiped on both paths, whether the key was found or freshly derived.
    secureWipe(tag, sizeof tag);
}

void clearSealKeyCache() {
    KeyCache& keys = cache();
    std::lock_guard lock(keys.mutex());
    // Only the entries are wiped; the tag key stays, so tags computed later still match newly
    // stored entries.
    keys.clear();
}

void setSealKeyIterationsForTesting(uint32_t iterations) {
    g_testIterations.store(iterations);
}

uint32_t sealKeyIterations() {
    const uint32_t forTesting = g_testIterations.load();
    // A test value of 0 means no override, so the fixed SealKeyIterations applies.
    return forTesting != 0 ? forTesting : SealKeyIterations;
}

// This counts actual PBKDF2 runs, not cache hits, so a test can tell whether the cache answered.
uint64_t sealKeyDerivationCount() {
    return g_derivations.load(std::memory_order_relaxed);
}

} // namespace Corvend
