// Volume throughput: 1 MiB and 64 KiB writes and reads through a mounted volume (file store,
// AES or no cipher), beside pwrite/pread with O_DIRECT on a file of the same kind.
//
// Files go to $QUORLIN_BENCH_DIR, else /var/tmp (not tmpfs, so O_DIRECT applies).
//
// Where the caller's buffer lies matters as much as the cipher on a virtual disk: a buffer in
// scattered pages reaches the device in one piece per page, and the device takes a limited
// number of pieces per request; one in huge pages goes in a few. The timed runs use huge
// pages; the requests-in-turn tables show both kinds.
#include "DriverEntry.h"

#include "kernel/Kernel.h"
#include "shared/CipherIds.h"
#include "shared/VDiskRecords.h"
#include "testsupport/KernelVolumes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace VDisk;

constexpr uint64_t FileBytes = 256ull << 20;

struct Setup {
    std::filesystem::path dir;
    DRIVER_OBJECT* driver = nullptr;
    Kernel::FileHandle control;
    Kernel::FileHandle volumes[2]; // 0: no cipher, 1: AES
    int plainFd = -1;
    bool ready = false;
};

Setup* setup = nullptr;

bool makeFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    if (fd < 0)
        return false;
    std::vector<uint8_t> block(1 << 20, 0x5C);
    bool ok = true;
    for (uint64_t at = 0; at < FileBytes && ok; at += block.size())
        ok = ::write(fd, block.data(), block.size()) == ssize_t(block.size());
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool mountVolume(uint8_t letter, uint32_t cipherId, const std::string& path, uint32_t& number) {
    TestSupport::tVolumeMount mount;
    mount.path = path;
    mount.size = FileBytes;
    mount.cipherId = cipherId;
    TestSupport::tReservedVolume volume;
    const NTSTATUS status =
        TestSupport::reserveAndMount(setup->control, char(letter), mount, volume);
    number = volume.number;
    return status == STATUS_SUCCESS;
}

bool prepare() {
    setup = new Setup;
    const char* base = std::getenv("QUORLIN_BENCH_DIR");
    std::string pattern = std::string(base ? base : "/var/tmp") + "/volume-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return false;
    setup->dir = pattern;
    Kernel::setStateDirectory(setup->dir);
    std::string plainPath = (setup->dir / "plain.bin").string();
    std::string volumePaths[2] = {(setup->dir / "none.qvc").string(),
                                  (setup->dir / "aes.qvc").string()};
    if (!makeFile(plainPath) || !makeFile(volumePaths[0]) || !makeFile(volumePaths[1]))
        return false;
    setup->plainFd = ::open(plainPath.c_str(), O_RDWR | O_DIRECT);
    if (setup->plainFd < 0)
        return false;
    if (Kernel::loadDriver(&DriverEntry,
                           u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Services\\PelkDrive",
                           &setup->driver) != STATUS_SUCCESS)
        return false;
    if (Kernel::openDevice(u"\\\\.\\PelkDriveControl0", Kernel::CallerContext::self(),
                           setup->control) != STATUS_SUCCESS)
        return false;
    const uint32_t ciphers[2] = {CipherIds::None, CipherIds::Aes256};
    for (int v = 0; v < 2; ++v) {
        uint32_t number = 0;
        if (!mountVolume(uint8_t('M' + v), ciphers[v], volumePaths[v], number))
            return false;
        std::u16string name = u"\\\\.\\PelkDriveVolume" + Kernel::toUtf16(std::to_string(number));
        if (Kernel::openDevice(name, Kernel::CallerContext::self(), setup->volumes[v]) !=
            STATUS_SUCCESS)
            return false;
    }
    setup->ready = true;
    return true;
}

void finish() {
    if (setup == nullptr)
        return;
    if (setup->driver) {
        for (auto& v : setup->volumes)
            Kernel::closeDevice(v);
        Kernel::closeDevice(setup->control);
        Kernel::unloadDriver(setup->driver);
    }
    if (setup->plainFd >= 0)
        ::close(setup->plainFd);
    std::error_code ignored;
    std::filesystem::remove_all(setup->dir, ignored);
    delete setup;
    setup = nullptr;
}

enum class Memory { HugePages, Heap };

// A huge-page buffer is a large pool block: the pool maps those in huge pages, as it does
// for the volume's own scratch buffer.
struct Buffer {
    static constexpr size_t LargeBlock = size_t(2) << 20;

    Buffer(size_t size, Memory memory) : memory(memory) {
        data = static_cast<uint8_t*>(
            memory == Memory::HugePages
                ? ExAllocatePoolWithTag(NonPagedPool, std::max(size, LargeBlock), BenchTag)
                : nullptr);
        if (data == nullptr) {
            this->memory = Memory::Heap;
            data = static_cast<uint8_t*>(std::aligned_alloc(4096, size));
        }
        std::memset(data, 0xA7, size);
    }
    ~Buffer() {
        if (memory == Memory::HugePages)
            ExFreePoolWithTag(data, BenchTag);
        else
            std::free(data);
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    static constexpr ULONG BenchTag = Kernel::poolTag("Bnch");
    Memory memory;
    uint8_t* data;
};

enum Kind { Plain = 0, VolumeNone = 1, VolumeAes = 2 };
enum Op { Write = 0, Read = 1 };

// args: kind, op, request size
void BM_Transfer(benchmark::State& state) {
    if (!setup->ready) {
        state.SkipWithError("set-up failed");
        return;
    }
    auto kind = Kind(state.range(0));
    auto op = Op(state.range(1));
    auto size = uint32_t(state.range(2));
    Buffer buffer(size, Memory::HugePages);
    uint64_t offset = 0;
    for (auto _ : state) {
        bool ok;
        if (kind == Plain) {
            ssize_t done = op == Write ? ::pwrite(setup->plainFd, buffer.data, size, off_t(offset))
                                       : ::pread(setup->plainFd, buffer.data, size, off_t(offset));
            ok = done == ssize_t(size);
        } else {
            Kernel::FileHandle& volume = setup->volumes[kind == VolumeAes ? 1 : 0];
            uint32_t information = 0;
            NTSTATUS status =
                op == Write
                    ? Kernel::sendRequest(volume, Kernel::Request::write(buffer.data, size, offset),
                                          &information)
                    : Kernel::sendRequest(volume, Kernel::Request::read(buffer.data, size, offset),
                                          &information);
            ok = status == STATUS_SUCCESS;
        }
        if (!ok) {
            state.SkipWithError("transfer failed");
            break;
        }
        offset = (offset + size) % FileBytes;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    state.counters["MB/s"] =
        benchmark::Counter(double(state.iterations()) * size / 1e6, benchmark::Counter::kIsRate);
}

void arguments(benchmark::internal::Benchmark* b) {
    for (int64_t size : {1 << 20, 64 << 10})
        for (int64_t op : {Write, Read})
            for (int64_t kind : {Plain, VolumeNone, VolumeAes})
                b->Args({kind, op, size});
    b->ArgNames({"kind", "op", "size"});
    b->UseRealTime();
    b->MinTime(1.0);
}
BENCHMARK(BM_Transfer)->Apply(arguments);

// Keeps the MB/s of every run, to print the ratios at the end.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With repetitions the median stands for the run.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            auto it = run.counters.find("MB/s");
            if (it != run.counters.end() && !run.error_occurred)
                rates[run.run_name.args] = it->second.value;
        }
    }
    std::map<std::string, double> rates;
};

std::string runName(int64_t kind, int64_t op, int64_t size) {
    return "kind:" + std::to_string(kind) + "/op:" + std::to_string(op) +
           "/size:" + std::to_string(size);
}

void printRatios(const RatioReporter& reporter) {
    std::printf("\n%-6s %-8s %14s %14s %14s %10s %10s\n", "op", "size", "plain MB/s", "none MB/s",
                "aes MB/s", "none/plain", "aes/plain");
    for (int64_t size : {1 << 20, 64 << 10})
        for (int64_t op : {Write, Read}) {
            auto rate = [&](int64_t kind) {
                auto it = reporter.rates.find(runName(kind, op, size));
                return it == reporter.rates.end() ? 0.0 : it->second;
            };
            double plain = rate(Plain), none = rate(VolumeNone), aes = rate(VolumeAes);
            std::printf("%-6s %-8s %14.1f %14.1f %14.1f %10.2f %10.2f\n",
                        op == Write ? "write" : "read", size == (1 << 20) ? "1MiB" : "64KiB", plain,
                        none, aes, plain > 0 ? none / plain : 0.0, plain > 0 ? aes / plain : 0.0);
        }
}

// One transfer of the kind; false when it failed.
bool transferOnce(Kind kind, Op op, uint8_t* data, uint32_t size, uint64_t offset) {
    if (kind == Plain) {
        ssize_t done = op == Write ? ::pwrite(setup->plainFd, data, size, off_t(offset))
                                   : ::pread(setup->plainFd, data, size, off_t(offset));
        return done == ssize_t(size);
    }
    Kernel::FileHandle& volume = setup->volumes[kind == VolumeAes ? 1 : 0];
    uint32_t information = 0;
    return (op == Write ? Kernel::sendRequest(volume, Kernel::Request::write(data, size, offset),
                                              &information)
                        : Kernel::sendRequest(volume, Kernel::Request::read(data, size, offset),
                                              &information)) == STATUS_SUCCESS;
}

// The runs above measure each kind for a second at a time, so on a shared machine the load
// can differ between plain and volume. Here the three kinds take turns request by request,
// and the ratios are of the median request times. Every write carries new data, as a real
// writer's would: here a buffer written again unchanged went to the disk faster than new data.
void printPairedRatios(Memory memory) {
    if (!setup->ready)
        return;
    using Clock = std::chrono::steady_clock;
    std::printf("\nrequests in turn (median times), caller's buffer %s\n"
                "%-6s %-8s %12s %12s %12s %10s %10s\n",
                memory == Memory::HugePages ? "in huge pages" : "from the heap", "op", "size",
                "plain us", "none us", "aes us", "none/plain", "aes/plain");
    for (int64_t size : {1 << 20, 64 << 10}) {
        const int rounds = size == (1 << 20) ? 600 : 3000;
        Buffer buffer(static_cast<size_t>(size), memory);
        for (Op op : {Write, Read}) {
            std::vector<double> times[3];
            uint64_t offset = 0;
            bool ok = true;
            for (int round = 0; round < rounds && ok; ++round) {
                // Each kind goes first in turn, so none always follows the same one.
                for (int k = 0; k < 3; ++k) {
                    Kind kind = Kind((round + k) % 3);
                    if (op == Write)
                        std::memset(buffer.data, (round * 3 + k) & 0xFF, size_t(size));
                    auto start = Clock::now();
                    ok = ok && transferOnce(kind, op, buffer.data, uint32_t(size), offset);
                    times[kind].push_back(
                        std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                }
                offset = (offset + uint64_t(size)) % FileBytes;
            }
            if (!ok) {
                std::printf("%-6s transfer failed\n", op == Write ? "write" : "read");
                continue;
            }
            double median[3];
            for (int k = 0; k < 3; ++k) {
                auto middle = times[k].begin() + times[k].size() / 2;
                std::nth_element(times[k].begin(), middle, times[k].end());
                median[k] = *middle;
            }
            std::printf("%-6s %-8s %12.1f %12.1f %12.1f %10.2f %10.2f\n",
                        op == Write ? "write" : "read", size == (1 << 20) ? "1MiB" : "64KiB",
                        median[0], median[1], median[2], median[0] / median[1],
                        median[0] / median[2]);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!prepare())
        std::fprintf(stderr, "volume_bench: set-up failed in %s\n", setup->dir.c_str());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    printPairedRatios(Memory::HugePages);
    printPairedRatios(Memory::Heap);
    finish();
    benchmark::Shutdown();
    return 0;
}
