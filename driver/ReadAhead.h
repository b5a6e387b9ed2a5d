// Streaming reads of a file store, served ahead: while the volume decrypts and hands over one
// piece, the next ones are already on their way from the disk. The volume serves one request
// at a time, so without this the disk would sit idle during every piece's cipher work.
#pragma once

#include "kernel/Kernel.h"

#include <cstdint>

namespace Driver {

class ReadAhead final {
public:
    // Reads length bytes at offset into buffer (aligned for direct transfers); true on success.
    using Reader = bool (*)(void* context, uint64_t offset, uint32_t length, void* buffer);
    // The largest piece read ahead; two are held at most.
    static constexpr uint32_t MaxPiece = 8u << 20;
    static constexpr int Slots = 2;

    ReadAhead(Reader reader, void* context);
    // The thread must have been stopped.
    ~ReadAhead() = default;
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Without a thread (none could be had) nothing is read ahead and reads still work.
    void start();
    void stop();

    // The bytes of [offset, offset + length) when a piece read ahead holds all of it (waiting
    // for one on its way), valid until the next noteRead or forget; null otherwise.
    const uint8_t* held(uint64_t offset, uint32_t length);
    // The caller read [offset, offset + length). Reads near the furthest one so far (requests
    // of several readers arrive a little out of order) keep a piece ahead of it on its way,
    // up to `limit`, the store's end.
    void noteRead(uint64_t offset, uint32_t length, uint64_t limit);
    // Before a write: pieces that overlap the range are waited for and forgotten, so no later
    // read sees the bytes from before the write.
    void forget(uint64_t offset, uint32_t length);

private:
    enum class State { Empty, Pending, Held };
    struct Slot {
        State state = State::Empty;
        uint64_t offset = 0;
        uint32_t length = 0;
        uint64_t order = 0; // fetches are read in the order asked
        bool ok = false;
        void* block = nullptr; // the pool block; data is its aligned part
        uint8_t* data = nullptr;
    };

    static void threadMain(void* context);
    void run();
    State stateOf(const Slot& slot);
    void setEmpty(Slot& slot);
    // Waits until the slot's piece is no longer on its way; the volume's side only.
    void settle(Slot& slot);
    void fetch(Slot& slot, uint64_t offset, uint32_t length);

    Reader m_reader;
    void* m_context;
    HANDLE m_thread = nullptr;
    KEVENT m_wake;
    KEVENT m_done;
    // Guards every slot's state and ok, and m_quit. Offsets, lengths and order are written by
    // the volume's side only while the slot is not pending.
    KSPIN_LOCK m_lock;
    bool m_quit = false;
    Slot m_slots[Slots];
    uint64_t m_orders = 0;
    // The volume's side only: the end of the furthest read of the current stream.
    uint64_t m_frontier = UINT64_MAX;
};

} // namespace Driver
