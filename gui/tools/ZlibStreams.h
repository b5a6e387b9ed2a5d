// zlib streams kept per worker thread, reset for each chunk: the same bytes as zlib's
// compress()/uncompress() at the default level, without their set-up cost per chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace PelkTools {

class CDeflaters final {
public:
    explicit CDeflaters(int workers);
    ~CDeflaters();
    CDeflaters(const CDeflaters&) = delete;
    CDeflaters& operator=(const CDeflaters&) = delete;

    // A whole zlib stream (RFC 1950) of input into output; false when it does not fit.
    bool compress(int worker, const uint8_t* input, size_t length, uint8_t* output, size_t capacity,
                  size_t& produced, std::string& error);

private:
    struct tStream;
    std::vector<std::unique_ptr<tStream>> m_streams;
};

class CInflaters final {
public:
    explicit CInflaters(int workers);
    ~CInflaters();
    CInflaters(const CInflaters&) = delete;
    CInflaters& operator=(const CInflaters&) = delete;

    // True only for a complete, intact stream of exactly expected bytes; output never
    // receives more than expected.
    bool uncompress(int worker, const uint8_t* input, size_t length, uint8_t* output,
                    size_t expected, std::string& error);

private:
    struct tStream;
    std::vector<std::unique_ptr<tStream>> m_streams;
};

} // namespace PelkTools
