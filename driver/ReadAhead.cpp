/*
 * Reads ahead of a stream of long reads on its own thread, into a fixed set of slots of up to
 * MaxPiece bytes each. noteRead tracks the furthest end read and, for a stream, hands the next
 * piece to fetch. The thread reads pending slots oldest first through the reader callback. held
 * returns a pointer into a slot covering a range, waiting out a pending read, and forget empties
 * the slots a write overlaps. Slot states, ok flags and the quit flag are shared with the thread
 * under m_lock; m_wake starts the thread and m_done tells waiters a piece has finished.
 */
#include "ReadAhead.h"

#include "Locks.h"
#include "Pool.h"

#include <algorithm>

namespace Driver {

namespace {

constexpr uint32_t ReadAheadTag = makePoolTag("Rdah");
// Piece buffers start on this boundary. Each block is MaxPiece plus this much, so the rounded-up
// start still has MaxPiece bytes.
constexpr uintptr_t PieceAlignment = 4096;
// Only streams of long reads are read ahead: a short read's own disk time is small beside the
// handing over of a piece between threads, which would cost more than the overlap gains.
constexpr uint32_t MinStreamRead = 1u << 20;
// How far behind the furthest read a read may start and still belong to the stream.
constexpr uint64_t StreamWindow = 4ull * ReadAhead::MaxPiece;

// Whether [from, from + size) lies inside [offset, offset + length), using differences so no sum
// can wrap. With offset 100 and length 50, from 120 with size 30 fits, but size 31 does not.
bool contains(uint64_t offset, uint32_t length, uint64_t from, uint32_t size) {
    return from >= offset && from - offset <= length && size <= length - (from - offset);
}

} // namespace

ReadAhead::ReadAhead(Reader reader, void* context) : m_reader(reader), m_context(context) {
    KeInitializeEvent(&m_wake, SynchronizationEvent, FALSE);
    // A notification event stays set until settle clears it, so one set wakes every waiter.
    KeInitializeEvent(&m_done, NotificationEvent, FALSE);
    KeInitializeSpinLock(&m_lock);
}

void ReadAhead::start() {
    if (m_thread == nullptr &&
        PsCreateSystemThread(&m_thread, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
                             &ReadAhead::threadMain, this) != STATUS_SUCCESS)
        m_thread = nullptr;
}

void ReadAhead::stop() {
    if (m_thread != nullptr) {
        {
            SpinLockGuard guard(m_lock);
            m_quit = true;
        }
        // The thread is waited for before the blocks are freed, since it may be reading into one.
        // Resetting the frontier makes the next read start a new stream.
        KeSetEvent(&m_wake, 0, FALSE);
        ZwWaitForSingleObject(m_thread, FALSE, nullptr);
        ZwClose(m_thread);
        m_thread = nullptr;
    }
    for (Slot& slot : m_slots) {
        setEmpty(slot);
        poolFree(slot.block, ReadAheadTag);
        slot.block = nullptr;
        slot.data = nullptr;
    }
    m_frontier = UINT64_MAX;
}

ReadAhead::State ReadAhead::stateOf(const Slot& slot) {
    SpinLockGuard guard(m_lock);
    return slot.state;
}

void ReadAhead::setEmpty(Slot& slot) {
    SpinLockGuard guard(m_lock);
    slot.state = State::Empty;
}

void ReadAhead::settle(Slot& slot) {
    for (;;) {
        {
            SpinLockGuard guard(m_lock);
            if (slot.state != State::Pending)
                return;
            // Cleared under the lock: the thread sets it again after its next piece.
            KeClearEvent(&m_done);
        }
        KeWaitForSingleObject(&m_done, Executive, KernelMode, FALSE, nullptr);
    }
}

const uint8_t* ReadAhead::held(uint64_t offset, uint32_t length) {
    for (Slot& slot : m_slots) {
        if (stateOf(slot) == State::Empty || !contains(slot.offset, slot.length, offset, length))
            continue;
        settle(slot);
        // A failed fetch frees the slot, and the caller reads directly.
        if (!slot.ok) {
            setEmpty(slot);
            return nullptr;
        }
        // The pointer stays valid only until the slot is refetched, forgotten or stopped.
        return slot.data + (offset - slot.offset);
    }
    return nullptr;
}

void ReadAhead::noteRead(uint64_t offset, uint32_t length, uint64_t limit) {
    const uint64_t end = offset + length;
    // A read belongs to the stream when it starts at or before the furthest end seen and no more
    // than StreamWindow behind it. The first read, with the frontier unset, never does. With the
    // frontier at 10 MiB, a 1 MiB read at 9 MiB is streaming and the frontier stays at 10 MiB. Any
    // other read restarts the frontier at its own end.
    const bool streaming =
        m_frontier != UINT64_MAX && offset <= m_frontier && offset + StreamWindow >= m_frontier;
    m_frontier = streaming ? std::max(m_frontier, end) : end;
    if (!streaming || m_thread == nullptr || length < MinStreamRead)
        return;
    // Where the pieces held or on their way end, beyond the stream's front; and the slot to
    // fill next: an empty one, else the one fetched longest ago.
    uint64_t ahead = m_frontier;
    Slot* reuse = nullptr;
    uint64_t reuseOrder = 0;
    for (Slot& slot : m_slots) {
        const bool empty = stateOf(slot) == State::Empty;
        if (!empty && slot.offset <= ahead && slot.offset + slot.length > ahead)
            ahead = slot.offset + slot.length;
        const uint64_t order = empty ? 0 : slot.order;
        // An empty slot counts as order 0 and orders start at 1, so an empty slot is chosen before
        // any filled one.
        if (reuse == nullptr || order < reuseOrder) {
            reuse = &slot;
            reuseOrder = order;
        }
    }
    // Twice the read, capped: a 1 MiB read asks for 2 MiB when MaxPiece allows it.
    const uint32_t size = std::min<uint32_t>(2 * length, MaxPiece);
    // One piece ahead of the front is enough to keep the disk busy.
    if (ahead >= limit || ahead - m_frontier >= size)
        return;
    // The piece is trimmed at the store's size limit.
    fetch(*reuse, ahead, uint32_t(std::min<uint64_t>(limit - ahead, size)));
}

void ReadAhead::forget(uint64_t offset, uint32_t length) {
    for (Slot& slot : m_slots) {
        if (stateOf(slot) == State::Empty)
            continue;
        // The test is for overlapping half-open ranges. A pending piece is waited out before the
        // slot is emptied, so a read that lands later cannot revive old bytes.
        if (offset < slot.offset + slot.length && slot.offset < offset + length) {
            settle(slot);
            setEmpty(slot);
        }
    }
}

void ReadAhead::fetch(Slot& slot, uint64_t offset, uint32_t length) {
    // Waits out any read still filling this slot before its buffer or range changes.
    settle(slot);
    setEmpty(slot);
    if (slot.data == nullptr) {
        slot.block = poolAllocate(MaxPiece + PieceAlignment, ReadAheadTag);
        // Without a block, the slot stays empty and nothing is fetched.
        if (slot.block == nullptr)
            return;
        auto at = reinterpret_cast<uintptr_t>(slot.block);
        slot.data = reinterpret_cast<uint8_t*>((at + PieceAlignment - 1) & ~(PieceAlignment - 1));
    }
    slot.offset = offset;
    slot.length = length;
    // Orders rise with each fetch, so the thread takes the oldest pending piece first and noteRead
    // reuses the oldest held one.
    slot.order = ++m_orders;
    {
        SpinLockGuard guard(m_lock);
        // Range and buffer are set before the state turns pending under the lock, so the thread
        // reads them only once they are complete.
        slot.ok = false;
        slot.state = State::Pending;
    }
    KeSetEvent(&m_wake, 0, FALSE);
}

void ReadAhead::threadMain(void* context) {
    static_cast<ReadAhead*>(context)->run();
    PsTerminateSystemThread(STATUS_SUCCESS);
}

void ReadAhead::run() {
    for (;;) {
        Slot* next = nullptr;
        {
            SpinLockGuard guard(m_lock);
            if (m_quit)
                return;
            for (Slot& slot : m_slots) {
                if (slot.state == State::Pending && (next == nullptr || slot.order < next->order))
                    next = &slot;
            }
        }
        if (next == nullptr) {
            // A synchronization event: a fetch made while the thread was busy leaves it set, and
            // the scan above finds the pending slot anyway.
            KeWaitForSingleObject(&m_wake, Executive, KernelMode, FALSE, nullptr);
            continue;
        }
        // The read runs outside the spin lock, which must not be held across blocking I/O. A
        // failure still marks the slot held, with ok false, so waiters return.
        const bool ok = m_reader(m_context, next->offset, next->length, next->data);
        {
            SpinLockGuard guard(m_lock);
            next->ok = ok;
            next->state = State::Held;
        }
        KeSetEvent(&m_done, 0, FALSE);
    }
}

} // namespace Driver
