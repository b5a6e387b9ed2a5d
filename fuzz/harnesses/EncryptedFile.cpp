// The file encryption tool's reader: a file chosen by the user, decrypted to another. The first
// byte picks how the rest is used:
//   0: the rest is the encrypted file as it lies on disk;
//   1: the rest is a count byte, then chunks in the clear (plain length: 32 bits, zlib stream:
//      16-bit length and bytes) which the harness pads and encrypts with the file key, so the
//      zlib layer behind the cipher sees chosen bytes.
// Bit 2 of the first byte runs two workers. Whatever the outcome, a failure leaves no output.
#include "FileEncryption.h"
#include "FileFormat.h"
#include "FileKey.h"

#include "SealKey.h"

#include "support/FuzzInput.h"
#include "support/Scratch.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr char Password[] = "fuzz file password";

std::string sealedChunks(Fuzz::Input& in, const PelkTools::tToolSettings& settings) {
    const uint8_t countByte = in.byte();
    std::string body;
    uint32_t chunks = 0;
    const auto provider = PelkTools::setFileKey(Password, settings);
    while (!in.empty() && chunks < 8) {
        PelkTools::tChunkRecord record;
        record.plain = in.number<uint32_t>();
        std::string stream = in.piece();
        record.packed = static_cast<uint32_t>(stream.size());
        record.stored = PelkTools::roundUpToBlock(record.packed);
        stream.resize(record.stored, '\0');
        if (!stream.empty() && provider)
            PelkUtilities::encryptWithProvider(*provider,
                                               reinterpret_cast<const uint8_t*>(stream.data()),
                                               reinterpret_cast<uint8_t*>(stream.data()),
                                               stream.size());
        uint8_t raw[PelkTools::RecordBytes];
        PelkTools::putRecord(raw, record);
        body.append(reinterpret_cast<const char*>(raw), sizeof raw);
        body += stream;
        ++chunks;
    }
    // Mostly the true count; the low bits of the count byte may put it off by a little.
    const uint32_t count = chunks + (countByte & 0x80 ? (countByte & 3) : 0) -
                           (countByte & 0x40 && chunks > 0 ? 1 : 0);
    uint8_t header[PelkTools::FileHeaderBytes];
    PelkTools::putLe32(header, count);
    return std::string(reinterpret_cast<const char*>(header), sizeof header) + body;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const PelkTools::tToolSettings settings = [] {
        Fuzz::scratchDir();
        Corvend::setSealKeyIterationsForTesting(1000);
        return PelkTools::defaultToolSettings();
    }();
    static const std::string source = Fuzz::scratchFile("input.qef");
    static const std::string destination = Fuzz::scratchFile("output.bin");
    Fuzz::Input in(data, size);
    const uint8_t mode = in.byte();
    const std::string file = mode & 1 ? sealedChunks(in, settings) : in.rest();
    if (!Fuzz::writeFile(source, file))
        std::abort();
    ::unlink(destination.c_str());

    PelkTools::tFileJob job;
    job.source = source;
    job.destination = destination;
    job.password = Password;
    job.settings = settings;
    job.threads = mode & 4 ? 2 : 1;
    const PelkTools::tFileOutcome outcome = PelkTools::decryptFile(job, nullptr);
    (void)outcome.message();
    const bool outputLeft = ::access(destination.c_str(), F_OK) == 0;
    if (outcome.ok() != outputLeft)
        std::abort(); // a failure must leave nothing behind; a success must leave the file
    return 0;
}
