/*
 * Encrypts and decrypts files chunk by chunk through runChunkPipeline, and tries a password on an
 * encrypted file's first chunk. An encrypted file is a 32-bit chunk count followed, for each
 * chunk, by a record and its compressed, zero-padded, encrypted bytes. Both directions share
 * CFileRun, which owns the output file, drives the progress dialog from the pipeline's next step
 * and turns the pipeline's ending into a tFileOutcome. Steps report failures by storing an
 * eFileResult in the slot's failure field, which finish casts back; the output is committed only
 * after a complete run and abandoned otherwise.
 */
#include "FileEncryption.h"

#include "ChunkPipeline.h"
#include "FileFormat.h"
#include "FileKey.h"
#include "OutputFile.h"
#include "SourceFile.h"
#include "ZlibStreams.h"

#include <chrono>
#include <cstring>
#include <string.h>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace PelkTools {

const char* tFileOutcome::message() const {
    switch (result) {
    case eFileResult::Done:
        return "Done";
    case eFileResult::Cancelled:
        return "Cancelled";
    case eFileResult::CannotRead:
        return "Can not read file";
    case eFileResult::CannotCreate:
        return "Can not create file";
    case eFileResult::CannotWrite:
        return "Can not write file";
    case eFileResult::EncryptionError:
        return "Encryption error";
    case eFileResult::Corrupted:
        return "File is corrupted";
    case eFileResult::CannotDecrypt:
        return "Can not decrypt";
    case eFileResult::DecryptionError:
        return "Decryption error";
    }
    // Reached for a value outside the enumerators, such as a failure code cast from an int.
    return "";
}

namespace {

// Counts from 1 for display: index 0 of 3 chunks reads "chunk 1 of 3".
std::string chunkName(uint64_t index, uint64_t count) {
    return "chunk " + std::to_string(index + 1) + " of " + std::to_string(count);
}

// What both directions share: the progress dialog's title and range, the output file, the
// pipeline's last step (position, pump, cancel, pause) and the ending.
class CFileRun final {
public:
    // Holds the job by reference, so the job must outlive this object.
    CFileRun(const tFileJob& job, IToolProgress* progress) : m_job(job), m_progress(progress) {}

    bool createOutput(tFileOutcome& outcome) {
        std::string error;
        if (m_output.create(m_job.destination, error))
            return true;
        outcome = {eFileResult::CannotCreate, m_job.destination + ": " + error};
        return false;
    }

    bool write(const void* data, size_t length, std::string& error) {
        return m_output.write(data, length, error);
    }

    void start(const char* title, uint64_t chunks) {
        m_chunks = chunks;
        if (m_progress == nullptr)
            return;
        m_progress->setTitle(title);
        m_progress->setText("");
        // The dialog range is an int, so counts above INT32_MAX are clamped; next clamps the
        // position the same way.
        m_progress->setRange(0, static_cast<int>(std::min<uint64_t>(chunks, INT32_MAX)));
    }

    // Runs on the calling thread after each consumed chunk; processMessages keeps the dialog
    // responsive during a long run, and a cancel is noticed only here, between chunks. The pause,
    // when set, slows the run after every chunk.
    bool next(const tChunkSlot& slot) {
        if (m_progress != nullptr) {
            m_progress->setPos(static_cast<int>(std::min<uint64_t>(slot.index + 1, INT32_MAX)));
            m_progress->processMessages();
            if (m_progress->isCancelled())
                return false;
        }
        if (m_job.chunkPauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_job.chunkPauseMs));
        return true;
    }

    // A nonzero run.failure is an eFileResult that a step stored itself; the two defaults cover
    // steps that failed without a code. The chunk name is left off when the index is not a real
    // chunk, e.g. decryptFile's trailing-data check fails at index == chunks. Every ending except
    // Done abandons the output.
    tFileOutcome finish(const tPipelineResult& run, eFileResult processFailure,
                        eFileResult produceFailure) {
        tFileOutcome outcome;
        switch (run.end) {
        case ePipelineEnd::Done: {
            std::string error;
            if (m_output.commit(error))
                return outcome;
            return {eFileResult::CannotWrite, m_job.destination + ": " + error};
        }
        case ePipelineEnd::Cancelled:
            outcome.result = eFileResult::Cancelled;
            break;
        case ePipelineEnd::ConsumeFailed:
            outcome.result = eFileResult::CannotWrite;
            break;
        case ePipelineEnd::ProduceFailed:
            outcome.result =
                run.failure != 0 ? static_cast<eFileResult>(run.failure) : produceFailure;
            break;
        case ePipelineEnd::ProcessFailed:
            outcome.result =
                run.failure != 0 ? static_cast<eFileResult>(run.failure) : processFailure;
            break;
        }
        if (outcome.result != eFileResult::Cancelled)
            outcome.detail = run.index < m_chunks
                                 ? chunkName(run.index, m_chunks) + ": " + run.detail
                                 : run.detail;
        m_output.abandon();
        return outcome;
    }

private:
    const tFileJob& m_job;
    IToolProgress* m_progress;
    PelkContainers::COutputFile m_output;
    uint64_t m_chunks = 0;
};

// Zero or negative counts mean one thread, since runChunkPipeline needs at least 1.
int workersOf(const tFileJob& job) {
    return job.threads < 1 ? 1 : job.threads;
}

} // namespace

tFileOutcome encryptFile(const tFileJob& job, IToolProgress* progress) {
    CSourceFile source;
    std::string error;
    if (!source.open(job.source, error))
        return {eFileResult::CannotRead, job.source + ": " + error};
    // Rounds up: a file one byte longer than ChunkBytes gives 2 chunks, and an empty file gives 0,
    // leaving only the header.
    const uint64_t chunks = (source.size() + ChunkBytes - 1) / ChunkBytes;
    // The header stores the count in 32 bits, so larger counts are refused before any output
    // exists.
    if (chunks > std::numeric_limits<uint32_t>::max())
        return {eFileResult::CannotRead, job.source + ": too large for the format"};

    std::unique_ptr<PelkUtilities::CCryptoBlowfish> provider =
        setFileKey(job.password, job.settings);
    if (!provider)
        return {eFileResult::EncryptionError, "the file key could not be made"};

    CFileRun run(job, progress);
    tFileOutcome outcome;
    if (!run.createOutput(outcome))
        return outcome;
    uint8_t header[FileHeaderBytes];
    putLe32(header, static_cast<uint32_t>(chunks));
    if (!run.write(header, sizeof header, error))
        return {eFileResult::CannotWrite, job.destination + ": " + error}; // run removes it
    run.start("Encrypting file...", chunks);

    const int workers = workersOf(job);
    // One compressor per worker index, since process runs on several threads at once and receives
    // its own index.
    CDeflaters deflaters(workers);
    tPipelineSteps steps;
    steps.inputCapacity = ChunkBytes;
    steps.outputCapacity = RecordBytes + MaxPackedBytes;
    // Only produce touches remaining, and produce runs on the calling thread, so no lock is
    // needed.
    uint64_t remaining = source.size();
    steps.produce = [&](tChunkSlot& slot) {
        // Ends by count rather than at end of file; every chunk but the last takes ChunkBytes, and
        // the last takes what is left.
        if (slot.index == chunks)
            return eProduce::End;
        const size_t length = static_cast<size_t>(std::min<uint64_t>(remaining, ChunkBytes));
        if (!source.readExactly(slot.input.data(), length, slot.detail)) {
            slot.failure = static_cast<int>(eFileResult::CannotRead);
            return eProduce::Failed;
        }
        slot.inputLength = length;
        remaining -= length;
        return eProduce::Chunk;
    };
    steps.process = [&](tChunkSlot& slot, int worker) {
        // The record sits at the front of output and the compressed bytes right after it, so
        // consume writes both with one call.
        uint8_t* packed = slot.output.data() + RecordBytes;
        size_t packedLength = 0;
        if (!deflaters.compress(worker, slot.input.data(), slot.inputLength, packed, MaxPackedBytes,
                                packedLength, slot.detail))
            return false;
        tChunkRecord record;
        record.plain = static_cast<uint32_t>(slot.inputLength);
        record.packed = static_cast<uint32_t>(packedLength);
        // The cipher works on whole blocks, so the stored length is rounded up, e.g. 13 packed
        // bytes with 8-byte blocks become 16; the pad bytes are zeroed because slots are reused
        // and would otherwise carry an earlier chunk's bytes.
        record.stored = roundUpToBlock(record.packed);
        if (record.stored > MaxPackedBytes) {
            slot.detail = "the chunk does not fit its record";
            return false;
        }
        std::memset(packed + record.packed, 0, record.stored - record.packed);
        // Encrypts in place; one provider serves every worker at once.
        if (!PelkUtilities::encryptWithProvider(*provider, packed, packed, record.stored)) {
            slot.detail = "the cipher refused the chunk";
            return false;
        }
        putRecord(slot.output.data(), record);
        slot.outputLength = RecordBytes + record.stored;
        return true;
    };
    steps.consume = [&](tChunkSlot& slot) {
        return run.write(slot.output.data(), slot.outputLength, slot.detail);
    };
    steps.next = [&](const tChunkSlot& slot) { return run.next(slot); };
    // Process failures here set no code and become EncryptionError; read failures carry
    // CannotRead.
    return run.finish(runChunkPipeline(steps, workers), eFileResult::EncryptionError,
                      eFileResult::CannotRead);
}

namespace {

// The header of an encrypted file: its chunk count, refused when the file cannot hold that
// many chunks (each takes at least a record and one block).
tFileOutcome readFileHeader(CSourceFile& source, const tFileJob& job, uint64_t& chunks) {
    std::string error;
    if (!source.open(job.source, error))
        return {eFileResult::CannotRead, job.source + ": " + error};
    uint8_t header[FileHeaderBytes];
    if (source.size() < FileHeaderBytes || !source.readExactly(header, sizeof header, error))
        return {eFileResult::Corrupted, "the file is too short to be an encrypted file"};
    chunks = getLe32(header);
    // Each chunk needs at least MinChunkOnDisk bytes, so a count that the remaining bytes cannot
    // hold is refused before any key or output is made.
    if (chunks > (source.size() - FileHeaderBytes) / MinChunkOnDisk)
        return {eFileResult::Corrupted,
                "the file is too short for its " + std::to_string(chunks) + " chunks"};
    return {};
}

// The next chunk's record and stored bytes into `bytes` (RecordBytes + MaxPackedBytes).
eFileResult readChunk(CSourceFile& source, uint8_t* bytes, size_t& length, std::string& detail) {
    // Only a record that passes checkRecord has its stored bytes read. Stored lengths that are not
    // whole blocks give CannotDecrypt; any other bad record gives Corrupted.
    if (!source.readExactly(bytes, RecordBytes, detail)) {
        detail = "the record is cut off (" + detail + ")";
        return eFileResult::Corrupted;
    }
    const tChunkRecord record = getRecord(bytes);
    const eRecordCheck check = checkRecord(record, detail);
    if (check != eRecordCheck::Valid)
        return check == eRecordCheck::NotWholeBlocks ? eFileResult::CannotDecrypt
                                                     : eFileResult::Corrupted;
    if (!source.readExactly(bytes + RecordBytes, record.stored, detail)) {
        detail = "the chunk is cut off (" + detail + ")";
        return eFileResult::Corrupted;
    }
    length = RecordBytes + record.stored;
    return eFileResult::Done;
}

// A chunk read by readChunk, decrypted in place and uncompressed into `output` (ChunkBytes).
eFileResult openChunk(PelkUtilities::CCryptoBlowfish& provider, CInflaters& inflaters, int worker,
                      uint8_t* input, uint8_t* output, size_t& length, std::string& detail) {
    // Reads the record back from the slot's own bytes, so process needs nothing but the slot; only
    // record.packed bytes are inflated, which leaves the zero padding out.
    const tChunkRecord record = getRecord(input);
    uint8_t* stored = input + RecordBytes;
    if (!PelkUtilities::decryptWithProvider(provider, stored, stored, record.stored)) {
        detail = "the cipher refused the chunk";
        return eFileResult::CannotDecrypt;
    }
    if (!inflaters.uncompress(worker, stored, record.packed, output, record.plain, detail))
        return eFileResult::DecryptionError;
    length = record.plain;
    return eFileResult::Done;
}

} // namespace

// Tries the key on the first chunk only and creates no output; a file of 0 chunks has nothing to
// try and passes.
tFileOutcome checkDecryptionPassword(const tFileJob& job) {
    CSourceFile source;
    uint64_t chunks = 0;
    if (tFileOutcome header = readFileHeader(source, job, chunks); !header.ok())
        return header;
    if (chunks == 0)
        return {};
    std::unique_ptr<PelkUtilities::CCryptoBlowfish> provider =
        setFileKey(job.password, job.settings);
    if (!provider)
        return {eFileResult::CannotDecrypt, "the file key could not be made"};
    std::vector<uint8_t> input(RecordBytes + MaxPackedBytes);
    std::vector<uint8_t> output(ChunkBytes);
    tFileOutcome outcome;
    size_t length = 0;
    outcome.result = readChunk(source, input.data(), length, outcome.detail);
    if (outcome.ok()) {
        // A single inflater used as worker 0, since this runs on the calling thread alone.
        CInflaters inflater(1);
        outcome.result =
            openChunk(*provider, inflater, 0, input.data(), output.data(), length, outcome.detail);
    }
    // The plain text of the first chunk is no one's business until the real run writes it.
    explicit_bzero(input.data(), input.size());
    explicit_bzero(output.data(), output.size());
    return outcome;
}

tFileOutcome decryptFile(const tFileJob& job, IToolProgress* progress) {
    CSourceFile source;
    uint64_t chunks = 0;
    if (tFileOutcome header = readFileHeader(source, job, chunks); !header.ok())
        return header;

    std::unique_ptr<PelkUtilities::CCryptoBlowfish> provider =
        setFileKey(job.password, job.settings);
    if (!provider)
        return {eFileResult::CannotDecrypt, "the file key could not be made"};

    CFileRun run(job, progress);
    tFileOutcome outcome;
    if (!run.createOutput(outcome))
        return outcome;
    // No header is written: the decrypted output is only the chunks' plain bytes in order.
    run.start("Decrypting file...", chunks);

    const int workers = workersOf(job);
    CInflaters inflaters(workers);
    tPipelineSteps steps;
    steps.inputCapacity = RecordBytes + MaxPackedBytes; // the record, then the stored bytes
    steps.outputCapacity = ChunkBytes;
    steps.produce = [&](tChunkSlot& slot) {
        // After the last counted chunk the file must be exhausted; trailing bytes are reported as
        // Corrupted at index chunks, which finish prints without a chunk name.
        if (slot.index == chunks) {
            if (source.position() == source.size())
                return eProduce::End;
            slot.detail = "data after the last chunk";
            slot.failure = static_cast<int>(eFileResult::Corrupted);
            return eProduce::Failed;
        }
        const eFileResult read =
            readChunk(source, slot.input.data(), slot.inputLength, slot.detail);
        if (read != eFileResult::Done) {
            slot.failure = static_cast<int>(read);
            return eProduce::Failed;
        }
        return eProduce::Chunk;
    };
    steps.process = [&](tChunkSlot& slot, int worker) {
        const eFileResult opened = openChunk(*provider, inflaters, worker, slot.input.data(),
                                             slot.output.data(), slot.outputLength, slot.detail);
        if (opened != eFileResult::Done) {
            slot.failure = static_cast<int>(opened);
            return false;
        }
        return true;
    };
    steps.consume = [&](tChunkSlot& slot) {
        return run.write(slot.output.data(), slot.outputLength, slot.detail);
    };
    steps.next = [&](const tChunkSlot& slot) { return run.next(slot); };
    // Failures that carry no code default to DecryptionError for processing and Corrupted for
    // reading.
    return run.finish(runChunkPipeline(steps, workers), eFileResult::DecryptionError,
                      eFileResult::Corrupted);
}

} // namespace PelkTools
