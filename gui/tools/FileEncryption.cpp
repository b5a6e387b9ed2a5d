#include "FileEncryption.h"

#include "ChunkPipeline.h"
#include "FileFormat.h"
#include "FileKey.h"
#include "OutputFile.h"
#include "SourceFile.h"
#include "ZlibStreams.h"

#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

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
    return "";
}

namespace {

std::string chunkName(uint64_t index, uint64_t count) {
    return "chunk " + std::to_string(index + 1) + " of " + std::to_string(count);
}

// What both directions share: the progress dialog's title and range, the output file, the
// pipeline's last step (position, pump, cancel, pause) and the ending.
class CFileRun final {
public:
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
        m_progress->setRange(0, static_cast<int>(std::min<uint64_t>(chunks, INT32_MAX)));
    }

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

int workersOf(const tFileJob& job) {
    return job.threads < 1 ? 1 : job.threads;
}

} // namespace

tFileOutcome encryptFile(const tFileJob& job, IToolProgress* progress) {
    CSourceFile source;
    std::string error;
    if (!source.open(job.source, error))
        return {eFileResult::CannotRead, job.source + ": " + error};
    const uint64_t chunks = (source.size() + ChunkBytes - 1) / ChunkBytes;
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
    CDeflaters deflaters(workers);
    tPipelineSteps steps;
    steps.inputCapacity = ChunkBytes;
    steps.outputCapacity = RecordBytes + MaxPackedBytes;
    uint64_t remaining = source.size();
    steps.produce = [&](tChunkSlot& slot) {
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
        uint8_t* packed = slot.output.data() + RecordBytes;
        size_t packedLength = 0;
        if (!deflaters.compress(worker, slot.input.data(), slot.inputLength, packed, MaxPackedBytes,
                                packedLength, slot.detail))
            return false;
        tChunkRecord record;
        record.plain = static_cast<uint32_t>(slot.inputLength);
        record.packed = static_cast<uint32_t>(packedLength);
        record.stored = roundUpToBlock(record.packed);
        if (record.stored > MaxPackedBytes) {
            slot.detail = "the chunk does not fit its record";
            return false;
        }
        std::memset(packed + record.packed, 0, record.stored - record.packed);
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
    return run.finish(runChunkPipeline(steps, workers), eFileResult::EncryptionError,
                      eFileResult::CannotRead);
}

tFileOutcome decryptFile(const tFileJob& job, IToolProgress* progress) {
    CSourceFile source;
    std::string error;
    if (!source.open(job.source, error))
        return {eFileResult::CannotRead, job.source + ": " + error};
    uint8_t header[FileHeaderBytes];
    if (source.size() < FileHeaderBytes || !source.readExactly(header, sizeof header, error))
        return {eFileResult::Corrupted, "the file is too short to be an encrypted file"};
    const uint64_t chunks = getLe32(header);
    // Every chunk takes at least a record and one block: a count beyond what the file can
    // hold is refused before anything else is read.
    if (chunks > (source.size() - FileHeaderBytes) / MinChunkOnDisk)
        return {eFileResult::Corrupted,
                "the file is too short for its " + std::to_string(chunks) + " chunks"};

    std::unique_ptr<PelkUtilities::CCryptoBlowfish> provider =
        setFileKey(job.password, job.settings);
    if (!provider)
        return {eFileResult::CannotDecrypt, "the file key could not be made"};

    CFileRun run(job, progress);
    tFileOutcome outcome;
    if (!run.createOutput(outcome))
        return outcome;
    run.start("Decrypting file...", chunks);

    const int workers = workersOf(job);
    CInflaters inflaters(workers);
    tPipelineSteps steps;
    steps.inputCapacity = RecordBytes + MaxPackedBytes; // the record, then the stored bytes
    steps.outputCapacity = ChunkBytes;
    steps.produce = [&](tChunkSlot& slot) {
        if (slot.index == chunks) {
            if (source.position() == source.size())
                return eProduce::End;
            slot.detail = "data after the last chunk";
            slot.failure = static_cast<int>(eFileResult::Corrupted);
            return eProduce::Failed;
        }
        uint8_t* bytes = slot.input.data();
        if (!source.readExactly(bytes, RecordBytes, slot.detail)) {
            slot.detail = "the record is cut off (" + slot.detail + ")";
            slot.failure = static_cast<int>(eFileResult::Corrupted);
            return eProduce::Failed;
        }
        const tChunkRecord record = getRecord(bytes);
        const eRecordCheck check = checkRecord(record, slot.detail);
        if (check != eRecordCheck::Valid) {
            slot.failure =
                static_cast<int>(check == eRecordCheck::NotWholeBlocks ? eFileResult::CannotDecrypt
                                                                       : eFileResult::Corrupted);
            return eProduce::Failed;
        }
        if (!source.readExactly(bytes + RecordBytes, record.stored, slot.detail)) {
            slot.detail = "the chunk is cut off (" + slot.detail + ")";
            slot.failure = static_cast<int>(eFileResult::Corrupted);
            return eProduce::Failed;
        }
        slot.inputLength = RecordBytes + record.stored;
        return eProduce::Chunk;
    };
    steps.process = [&](tChunkSlot& slot, int worker) {
        const tChunkRecord record = getRecord(slot.input.data());
        uint8_t* stored = slot.input.data() + RecordBytes;
        if (!PelkUtilities::decryptWithProvider(*provider, stored, stored, record.stored)) {
            slot.failure = static_cast<int>(eFileResult::CannotDecrypt);
            slot.detail = "the cipher refused the chunk";
            return false;
        }
        if (!inflaters.uncompress(worker, stored, record.packed, slot.output.data(), record.plain,
                                  slot.detail)) {
            slot.failure = static_cast<int>(eFileResult::DecryptionError);
            return false;
        }
        slot.outputLength = record.plain;
        return true;
    };
    steps.consume = [&](tChunkSlot& slot) {
        return run.write(slot.output.data(), slot.outputLength, slot.detail);
    };
    steps.next = [&](const tChunkSlot& slot) { return run.next(slot); };
    return run.finish(runChunkPipeline(steps, workers), eFileResult::DecryptionError,
                      eFileResult::Corrupted);
}

} // namespace PelkTools
