/*
 * Runs a caller's produce, process and consume steps over numbered chunks, keeping produce,
 * consume and next on the calling thread and in index order. With one thread, a single slot cycles
 * through all the steps. Otherwise CParallelRun keeps a ring of two slots per worker: the calling
 * thread fills free slots and queues them, workers process them in queue order, and the calling
 * thread consumes each slot by index once its worker has marked it. The first failing step, or a
 * false from next, ends the run and reports that chunk's index, failure code and detail.
 */
#include "ChunkPipeline.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace PelkTools {

namespace {

// Caps both runChunkPipeline and defaultWorkerCount, so the slot ring never holds more than 32
// slots.
constexpr int MaxWorkers = 16;

tPipelineResult failedAt(ePipelineEnd end, const tChunkSlot& slot) {
    return {end, slot.index, slot.failure, slot.detail};
}

void prepare(tChunkSlot& slot, const tPipelineSteps& steps) {
    slot.input.resize(steps.inputCapacity);
    slot.output.resize(steps.outputCapacity);
}

tPipelineResult runInline(const tPipelineSteps& steps) {
    tChunkSlot slot;
    prepare(slot, steps);
    // One slot serves every chunk, so failure and detail are cleared before each produce and a
    // report carries only that chunk's values; process always gets worker 0.
    for (uint64_t index = 0;; ++index) {
        slot.index = index;
        slot.failure = 0;
        slot.detail.clear();
        const eProduce produced = steps.produce(slot);
        if (produced == eProduce::End)
            return {};
        if (produced == eProduce::Failed)
            return failedAt(ePipelineEnd::ProduceFailed, slot);
        if (!steps.process(slot, 0))
            return failedAt(ePipelineEnd::ProcessFailed, slot);
        if (!steps.consume(slot))
            return failedAt(ePipelineEnd::ConsumeFailed, slot);
        if (steps.next && !steps.next(slot))
            return failedAt(ePipelineEnd::Cancelled, slot);
    }
}

// Free means only the calling thread may refill the slot; Queued means it is waiting for or held
// by a worker; Processed and Failed are the worker's verdict, which run waits for; all are read
// and written under m_lock.
enum class eSlotState { Free, Queued, Processed, Failed };

class CParallelRun final {
public:
    CParallelRun(const tPipelineSteps& steps, int threads)
        : m_steps(steps), m_slots(static_cast<size_t>(threads) * 2),
          m_states(m_slots.size(), eSlotState::Free) {
        for (auto& slot : m_slots)
            prepare(slot, steps);
        for (int worker = 0; worker < threads; ++worker)
            m_workers.emplace_back([this, worker] { work(worker); });
    }

    // Setting m_stop under the lock and waking every worker makes each return at its next wait,
    // even with slots still queued; a worker inside process finishes that call first, and join
    // waits for it.
    ~CParallelRun() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
        }
        m_workReady.notify_all();
        for (auto& worker : m_workers)
            worker.join();
    }

    tPipelineResult run() {
        const size_t count = m_slots.size();
        uint64_t produced = 0, consumed = 0;
        bool ended = false;
        for (;;) {
            // Slot produced % count was last used by chunk produced - count, which has been
            // consumed whenever produced - consumed < count; e.g. with 8 slots, produced 10 and
            // consumed 3 means chunks 0 to 2 are done, so slot 2 is free for chunk 10.
            while (!ended && produced - consumed < count) {
                tChunkSlot& slot = m_slots[produced % count];
                slot.index = produced;
                slot.failure = 0;
                slot.detail.clear();
                const eProduce result = m_steps.produce(slot); // a free slot: no worker has it
                if (result == eProduce::End) {
                    ended = true;
                    break;
                }
                if (result == eProduce::Failed)
                    return failedAt(ePipelineEnd::ProduceFailed, slot);
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    m_states[produced % count] = eSlotState::Queued;
                    m_queue.push_back(produced % count);
                }
                m_workReady.notify_one();
                ++produced;
            }
            if (consumed == produced)
                return {};
            const size_t at = consumed % count;
            eSlotState state;
            {
                std::unique_lock<std::mutex> guard(m_lock);
                // Waits for the oldest outstanding chunk only, so output keeps index order even
                // when later slots finish first.
                m_workDone.wait(guard, [&] {
                    return m_states[at] == eSlotState::Processed ||
                           m_states[at] == eSlotState::Failed;
                });
                state = m_states[at];
            }
            tChunkSlot& slot = m_slots[at];
            if (state == eSlotState::Failed)
                return failedAt(ePipelineEnd::ProcessFailed, slot);
            if (!m_steps.consume(slot))
                return failedAt(ePipelineEnd::ConsumeFailed, slot);
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_states[at] = eSlotState::Free;
            }
            ++consumed;
            // next still reads the slot after it is marked Free; this works because only this
            // thread refills free slots, and that happens after next returns.
            if (m_steps.next && !m_steps.next(slot))
                return failedAt(ePipelineEnd::Cancelled, slot);
        }
    }

private:
    void work(int worker) {
        for (;;) {
            size_t at;
            {
                std::unique_lock<std::mutex> guard(m_lock);
                m_workReady.wait(guard, [&] { return m_stop || !m_queue.empty(); });
                if (m_stop)
                    return;
                at = m_queue.front();
                m_queue.pop_front();
            }
            const bool done = m_steps.process(m_slots[at], worker);
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_states[at] = done ? eSlotState::Processed : eSlotState::Failed;
            }
            m_workDone.notify_all();
        }
    }

    const tPipelineSteps& m_steps;
    std::vector<tChunkSlot> m_slots;
    std::vector<eSlotState> m_states;
    std::deque<size_t> m_queue;
    std::mutex m_lock;
    std::condition_variable m_workReady;
    std::condition_variable m_workDone;
    bool m_stop = false;
    std::vector<std::thread> m_workers;
};

} // namespace

// Counts of 1 or less run inline; larger counts are capped at MaxWorkers, so process sees worker
// indexes 0 to min(threads, 16) - 1.
tPipelineResult runChunkPipeline(const tPipelineSteps& steps, int threads) {
    if (threads <= 1)
        return runInline(steps);
    CParallelRun run(steps, std::min(threads, MaxWorkers));
    return run.run();
}

int defaultWorkerCount() {
    // hardware_concurrency returns 0 when unknown; the clamp turns that into 1.
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(cores), 1, MaxWorkers);
}

} // namespace PelkTools
