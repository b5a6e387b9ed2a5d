// A process that runs a cipher change and dies by SIGKILL at a chosen point, as a crash would:
//   recode_crash_child start FILE PASSWORD CIPHER POINT BLOCK [TEAR]
//   recode_crash_child resume|rollback FILE PASSWORD - POINT BLOCK [TEAR]
// POINT: record, block, window, tear, datadone, header, or none. With tear, the block BLOCK is
// written only up to TEAR bytes before the kill. Each flushed window prints "window N".
#include "CipherChange.h"
#include "ContainerProperties.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using PelkContainers::tRecodePoint;

class CKillingObserver final : public PelkContainers::IRecodeObserver {
public:
    CKillingObserver(std::string point, uint64_t block, size_t tear)
        : m_point(std::move(point)), m_block(block), m_tear(tear) {}

    void progress(uint64_t, uint64_t) override {}
    void reached(tRecodePoint point, uint64_t block) override {
        if (point == tRecodePoint::WindowFlushed) {
            std::printf("window %llu\n", static_cast<unsigned long long>(block));
            std::fflush(stdout);
        }
        const bool match = (point == tRecodePoint::RecordWritten && m_point == "record") ||
                           (point == tRecodePoint::BlockWritten && m_point == "block") ||
                           (point == tRecodePoint::WindowFlushed && m_point == "window") ||
                           (point == tRecodePoint::DataDone && m_point == "datadone") ||
                           (point == tRecodePoint::HeaderWritten && m_point == "header");
        if (match && (block == m_block || point == tRecodePoint::DataDone ||
                      point == tRecodePoint::HeaderWritten))
            ::raise(SIGKILL);
    }
    bool writeBlock(const PelkContainers::FileHandle& file, const uint8_t* data, size_t length,
                    uint64_t offset) override {
        if (m_point == "tear" && offset == m_tearOffset) {
            (void)file.writeAt(data, m_tear, offset);
            ::raise(SIGKILL);
        }
        return file.writeAt(data, length, offset);
    }
    void setTearOffset(uint64_t offset) { m_tearOffset = offset; }

private:
    std::string m_point;
    uint64_t m_block;
    size_t m_tear;
    uint64_t m_tearOffset = ~0ull;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 7)
        return 2;
    const std::string mode = argv[1];
    const std::string path = argv[2];
    const std::string password = argv[3];
    const uint64_t block = std::strtoull(argv[6], nullptr, 10);
    CKillingObserver observer(argv[5], block, argc > 7 ? std::strtoull(argv[7], nullptr, 10) : 0);
    if (mode == "start") {
        PelkContainers::CContainerProperties properties;
        if (properties.open(path, password) !=
            PelkContainers::CContainerProperties::tOpenResult::Opened)
            return 3;
        observer.setTearOffset(properties.slot().dataOffset + block * 1048576);
        properties.selectCipher(static_cast<uint32_t>(std::atoi(argv[4])));
        const auto saved = properties.save([] { return true; }, observer);
        return saved == PelkContainers::CContainerProperties::tSaveResult::Saved ? 0 : 4;
    }
    uint32_t from = 0;
    uint32_t to = 0;
    if (!PelkContainers::pendingCipherChange(path, from, to))
        return 5;
    observer.setTearOffset(512 + block * 1048576);
    const auto result =
        PelkContainers::resumeCipherChange(path, password, mode == "rollback", observer);
    return result == PelkContainers::tRecodeResult::Done ||
                   result == PelkContainers::tRecodeResult::RolledBack
               ? 0
               : 6;
}
