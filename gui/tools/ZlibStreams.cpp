/*
 * Keeps one deflate or inflate stream per worker index. Each stream is set up once at construction
 * and reset before every chunk, so one call turns a whole input buffer into a whole zlib stream,
 * or back, in a single pass. Callers pass their own worker number, which indexes the vector
 * through at() and so throws for anything outside 0..workers-1. A stream whose init failed stays
 * in the vector with ready false, and each call on it reports that without touching zlib.
 */
#include "ZlibStreams.h"

#include <new>
#include <zlib.h>

namespace PelkTools {

struct CDeflaters::tStream {
    z_stream z{};
    bool ready = false;
    // ready records whether init succeeded, and the destructor ends only a stream that was
    // started.
    tStream() { ready = deflateInit(&z, Z_DEFAULT_COMPRESSION) == Z_OK; }
    ~tStream() {
        if (ready)
            deflateEnd(&z);
    }
};

struct CInflaters::tStream {
    z_stream z{};
    bool ready = false;
    tStream() { ready = inflateInit(&z) == Z_OK; }
    ~tStream() {
        if (ready)
            inflateEnd(&z);
    }
};

CDeflaters::CDeflaters(int workers) {
    for (int i = 0; i < workers; ++i)
        m_streams.push_back(std::make_unique<tStream>());
}

CDeflaters::~CDeflaters() = default;

bool CDeflaters::compress(int worker, const uint8_t* input, size_t length, uint8_t* output,
                          size_t capacity, size_t& produced, std::string& error) {
    tStream& stream = *m_streams.at(static_cast<size_t>(worker));
    if (!stream.ready) {
        error = "zlib could not start";
        return false;
    }
    // The reset also clears total_out, so afterwards it counts only this chunk's bytes.
    deflateReset(&stream.z);
    stream.z.next_in = const_cast<Bytef*>(input);
    stream.z.avail_in = static_cast<uInt>(length);
    stream.z.next_out = output;
    stream.z.avail_out = static_cast<uInt>(capacity);
    // One Z_FINISH call must finish the stream; Z_OK or Z_BUF_ERROR here means the output space
    // ran out before the end.
    const int result = deflate(&stream.z, Z_FINISH);
    if (result != Z_STREAM_END) {
        error = result == Z_OK || result == Z_BUF_ERROR ? "the compressed chunk does not fit"
                                                        : "zlib failed";
        return false;
    }
    produced = stream.z.total_out;
    return true;
}

CInflaters::CInflaters(int workers) {
    for (int i = 0; i < workers; ++i)
        m_streams.push_back(std::make_unique<tStream>());
}

CInflaters::~CInflaters() = default;

bool CInflaters::uncompress(int worker, const uint8_t* input, size_t length, uint8_t* output,
                            size_t expected, std::string& error) {
    tStream& stream = *m_streams.at(static_cast<size_t>(worker));
    if (!stream.ready) {
        error = "zlib could not start";
        return false;
    }
    inflateReset(&stream.z);
    stream.z.next_in = const_cast<Bytef*>(input);
    stream.z.avail_in = static_cast<uInt>(length);
    stream.z.next_out = output;
    // Output space is capped at expected, so a longer stream stops with avail_out at zero instead
    // of writing past it.
    stream.z.avail_out = static_cast<uInt>(expected);
    const int result = inflate(&stream.z, Z_FINISH);
    // With this cap, reaching stream end with total_out different from expected means fewer bytes,
    // which the first message below reports.
    if (result == Z_STREAM_END && stream.z.total_out == expected)
        return true;
    if (result == Z_STREAM_END)
        error = "the chunk holds " + std::to_string(stream.z.total_out) + " bytes, not " +
                std::to_string(expected);
    else if (result == Z_DATA_ERROR || result == Z_NEED_DICT)
        error = "the chunk does not decompress: a wrong password or a damaged file";
    else if (stream.z.avail_out == 0)
        error = "the chunk holds more than its " + std::to_string(expected) + " bytes";
    else
        error = "the chunk's compressed data ends early";
    return false;
}

} // namespace PelkTools
