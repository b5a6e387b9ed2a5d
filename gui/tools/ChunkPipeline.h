// Chunks of a file through an ordered pipeline: the calling thread reads each chunk and
// writes each result in order, while the work between (compression and encryption, or the
// reverse) runs on several threads at once. Chunks are independent, so this only changes
// the speed; with one thread everything runs on the calling thread, one chunk at a time.
// Memory stays bounded by the slots: two per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace PelkTools {

struct tChunkSlot {
    uint64_t index = 0;
    std::vector<uint8_t> input;
    size_t inputLength = 0;
    std::vector<uint8_t> output;
    size_t outputLength = 0;
    int failure = 0;    // the steps' own code of what went wrong
    std::string detail; // and its words
};

enum class eProduce { Chunk, End, Failed };

struct tPipelineSteps {
    size_t inputCapacity = 0;
    size_t outputCapacity = 0;
    // Calling thread, in order: fills the slot with the next chunk.
    std::function<eProduce(tChunkSlot&)> produce;
    // Any thread; worker is 0..threads-1, for state kept per thread.
    std::function<bool(tChunkSlot&, int worker)> process;
    // Calling thread, in order.
    std::function<bool(tChunkSlot&)> consume;
    // Calling thread, after each chunk was consumed: false stops (a cancel).
    std::function<bool(const tChunkSlot&)> next;
};

enum class ePipelineEnd { Done, ProduceFailed, ProcessFailed, ConsumeFailed, Cancelled };

struct tPipelineResult {
    ePipelineEnd end = ePipelineEnd::Done;
    uint64_t index = 0; // the chunk that failed
    int failure = 0;
    std::string detail;
};

// threads: at least 1. Exceptions from the steps (out of memory) are not caught.
tPipelineResult runChunkPipeline(const tPipelineSteps& steps, int threads);

// One thread per processor core, at least 1 and at most 16.
int defaultWorkerCount();

} // namespace PelkTools
