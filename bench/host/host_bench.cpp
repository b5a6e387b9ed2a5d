// kernelhost's cost: requests and reads through a private host beside the same calls made
// in-process, event wake-ups between two processes, and a bare Unix-socket ping-pong between
// two processes as the floor.
#include "InProcess.h"
#include "shared/CipherIds.h"
#include "shared/VDiskRecords.h"
#include "testsupport/DriverVolumes.h"
#include "testsupport/PrivateInstance.h"
#include "win32/Win32.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The volume region starts 1 MiB into the container and spans 64 MiB; makeContainer sizes the file
// to 65 MiB to hold it.
constexpr uint64_t RegionOffset = 1 << 20;
constexpr uint64_t RegionSize = 64ull << 20;
constexpr uint32_t ReadSize = 1 << 20;

// Per benchmark: (iterations, nanoseconds per iteration) of every run, for the ratios printed
// at the end.
std::map<std::string, std::vector<std::pair<int64_t, double>>> g_runs;

// Times the whole loop with its own steady clock and records one (iterations, ns per iteration)
// entry per run. Runs with zero iterations are skipped so that the division is defined. Google
// Benchmark runs each benchmark several times while sizing the iteration count and again for each
// repetition, so each name collects several entries.
template <typename Body> void timed(benchmark::State& state, const char* name, Body body) {
    auto start = Clock::now();
    for (auto _ : state) {
        body();
    }
    double elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    if (state.iterations() > 0) {
        g_runs[name].emplace_back(state.iterations(),
                                  elapsed / static_cast<double>(state.iterations()));
    }
}

// The median of the measured runs (those with the final iteration count; the shorter ones
// only sized it).
double median(const char* name) {
    // Example: entries (1, 900), (100, 12), (100, 10), (100, 11) give most = 100 and values {10,
    // 11, 12}, so index 1 gives 11. With an even count, the upper middle value is taken. The
    // result is 0 when nothing was recorded, and printRatios treats 0 as missing.
    auto it = g_runs.find(name);
    if (it == g_runs.end() || it->second.empty()) {
        return 0.0;
    }
    int64_t most = 0;
    for (const auto& run : it->second) {
        most = std::max(most, run.first);
    }
    std::vector<double> values;
    for (const auto& run : it->second) {
        if (run.first == most) {
            values.push_back(run.second);
        }
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Handles opened through the host by setUpHost; main closes them after the benchmarks.
struct HostSide {
    HANDLE control = INVALID_HANDLE_VALUE;
    HANDLE volume = INVALID_HANDLE_VALUE;
};
HostSide g_host;

void BM_BareSocketPingPong(benchmark::State& state) {
    int pair[2];
    // SEQPACKET keeps each 88-byte send as one message, so each recv takes exactly one.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    pid_t child = fork();
    // The child closes its copy of the parent's end, so the parent's close later makes the child's
    // recv return 0 and ends the echo loop.
    if (child == 0) {
        close(pair[0]);
        char message[88];
        while (recv(pair[1], message, sizeof(message), 0) > 0) {
            // MSG_NOSIGNAL makes a send after the parent has closed its end return an error
            // instead of raising SIGPIPE.
            send(pair[1], message, sizeof(message), MSG_NOSIGNAL);
        }
        // _exit keeps the forked child from running the parent's exit handlers.
        _exit(0);
    }
    close(pair[1]);
    char message[88] = {};
    timed(state, "ping-pong", [&] {
        send(pair[0], message, sizeof(message), 0);
        recv(pair[0], message, sizeof(message), 0);
    });
    // Closing this end stops the child, and waitpid then reaps it.
    close(pair[0]);
    waitpid(child, nullptr, 0);
}
BENCHMARK(BM_BareSocketPingPong)->UseRealTime();

void BM_EmptyControlThroughHost(benchmark::State& state) {
    DWORD returned = 0;
    timed(state, "host control", [&] {
        // No buffers are passed and the result is ignored; only the round-trip time is measured.
        DeviceIoControl(g_host.control, VDisk::controlCode(4), nullptr, 0, nullptr, 0, &returned,
                        nullptr);
    });
}
BENCHMARK(BM_EmptyControlThroughHost)->UseRealTime();

void BM_EmptyControlInProcess(benchmark::State& state) {
    // DoNotOptimize keeps the returned status in use, so the call stays in the loop.
    timed(state, "in-process control", [] { benchmark::DoNotOptimize(InProcess::emptyControl()); });
}
BENCHMARK(BM_EmptyControlInProcess)->UseRealTime();

void BM_Read1MiBThroughHost(benchmark::State& state) {
    Win32::LowBuffer buffer(ReadSize);
    uint64_t offset = 0;
    timed(state, "host read", [&] {
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<int64_t>(offset);
        DWORD got = 0;
        // The handle is not opened for overlapped I/O, so the file position is set before each
        // ReadFile.
        SetFilePointerEx(g_host.volume, at, nullptr, FILE_BEGIN);
        if (!ReadFile(g_host.volume, buffer.data(), ReadSize, &got, nullptr) || got != ReadSize) {
            state.SkipWithError("read failed");
        }
        // The offset cycles through 0, 1 MiB, ... up to 63 MiB and then wraps to 0. Since 64 MiB
        // is a multiple of ReadSize, no read crosses the region's end.
        offset = (offset + ReadSize) % RegionSize;
    });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ReadSize);
}
BENCHMARK(BM_Read1MiBThroughHost)->UseRealTime();

void BM_Read1MiBInProcess(benchmark::State& state) {
    Win32::LowBuffer buffer(ReadSize);
    uint64_t offset = 0;
    timed(state, "in-process read", [&] {
        if (!InProcess::read(buffer.data(), ReadSize, offset)) {
            state.SkipWithError("read failed");
        }
        offset = (offset + ReadSize) % RegionSize;
    });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * ReadSize);
}
BENCHMARK(BM_Read1MiBInProcess)->UseRealTime();

// One iteration: the parent sets "ping", the child wakes and sets "pong", the parent wakes.
// Half of it is one signal-to-wake latency between two processes.
void BM_EventWakeRoundTrip(benchmark::State& state) {
    // ping and pong are auto-reset, so each SetEvent releases one wait and then clears. quit is
    // manual-reset, so it stays set for the child's polling.
    HANDLE ping = CreateEventA(nullptr, FALSE, FALSE, "Global\\BenchPing");
    HANDLE pong = CreateEventA(nullptr, FALSE, FALSE, "Global\\BenchPong");
    HANDLE quit = CreateEventA(nullptr, TRUE, FALSE, "Global\\BenchQuit");
    pid_t child = fork();
    if (child == 0) {
        HANDLE p = OpenEventA(SYNCHRONIZE, FALSE, "Global\\BenchPing");
        HANDLE q = OpenEventA(SYNCHRONIZE, FALSE, "Global\\BenchPong");
        HANDLE stop = OpenEventA(SYNCHRONIZE, FALSE, "Global\\BenchQuit");
        // The child checks quit without waiting and then waits up to 200 ms for ping, so once quit
        // is set it exits within about one timeout.
        while (WaitForSingleObject(stop, 0) == WAIT_TIMEOUT) {
            if (WaitForSingleObject(p, 200) == WAIT_OBJECT_0) {
                SetEvent(q);
            }
        }
        _exit(0);
    }
    timed(state, "event round trip", [&] {
        SetEvent(ping);
        WaitForSingleObject(pong, INFINITE);
    });
    // quit must be set before waitpid; otherwise the child keeps looping and waitpid never
    // returns.
    SetEvent(quit);
    waitpid(child, nullptr, 0);
    CloseHandle(ping);
    CloseHandle(pong);
    CloseHandle(quit);
}
BENCHMARK(BM_EventWakeRoundTrip)->UseRealTime();

bool setUpHost(const std::string& container) {
    // Registers the driver as a demand-start kernel service with the host's service manager and
    // starts it. Both service handles are closed whether or not the start succeeded.
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = CreateServiceA(manager, "PelkDrive", "PelkDrive", SERVICE_ALL_ACCESS,
                                       SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
                                       SERVICE_ERROR_NORMAL, "system32\\drivers\\PelkDrive.sys",
                                       nullptr, nullptr, nullptr, nullptr, nullptr);
    bool started = service && StartServiceA(service, 0, nullptr);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    if (!started) {
        return false;
    }
    g_host.control = CreateFileA("\\\\.\\PelkDriveControl0", GENERIC_READ | GENERIC_WRITE, 0,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (g_host.control == INVALID_HANDLE_VALUE) {
        return false;
    }
    TestSupport::tReservedVolume reserved;
    // Mounts the same AES region that the in-process setup uses, so the two read benchmarks do
    // equal work.
    if (!TestSupport::reserveAndMount(g_host.control, 'H',
                                      InProcess::benchMount(container, RegionOffset, RegionSize),
                                      reserved)) {
        return false;
    }
    const uint32_t number = reserved.number;
    std::string volume = "\\\\.\\PelkDriveVolume" + std::to_string(number);
    g_host.volume = CreateFileA(volume.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    return g_host.volume != INVALID_HANDLE_VALUE;
}

std::string makeContainer(const std::string& path) {
    // Opening an ofstream creates or truncates the file, and resize_file then extends it to
    // RegionOffset + RegionSize (65 MiB).
    std::ofstream(path).close();
    fs::resize_file(path, RegionOffset + RegionSize);
    return path;
}

void printRatios() {
    auto get = [](const char* name) { return median(name); };
    double pingPong = get("ping-pong");
    double hostControl = get("host control");
    double localControl = get("in-process control");
    double hostRead = get("host read");
    double localRead = get("in-process read");
    // Halved, because one round trip holds two signal-to-wake steps.
    double wake = get("event round trip") / 2;
    std::printf("\nempty control request: host %.1f us, in-process %.2f us, bare ping-pong %.1f us"
                "\n  host / ping-pong = %.2f (target <= 3)\n",
                hostControl / 1e3, localControl / 1e3, pingPong / 1e3,
                pingPong > 0 ? hostControl / pingPong : 0.0);
    double mib = 1024.0 * 1024.0;
    // Each read is 1 MiB, so this is 1e9 / ns per read in MiB/s; for example, 500,000 ns per read
    // gives 2000 MiB/s. A median of 0 gives a rate of 0.
    double hostRate = hostRead > 0 ? mib / (hostRead / 1e9) / mib : 0.0;
    double localRate = localRead > 0 ? mib / (localRead / 1e9) / mib : 0.0;
    std::printf("1 MiB reads (AES): host %.0f MiB/s, in-process %.0f MiB/s\n"
                "  host / in-process = %.2f (target >= 0.8)\n",
                hostRate, localRate, localRate > 0 ? hostRate / localRate : 0.0);
    std::printf("event signal-to-wake between two processes: %.1f us\n", wake / 1e3);
}

} // namespace

int main(int argc, char** argv) {
    // Medians of five runs unless the command line says otherwise: one run is at the mercy of
    // whatever else the machine is doing.
    std::vector<char*> args(argv, argv + argc);
    // The string must outlive args, which holds a pointer into it when Initialize runs.
    std::string repetitions = "--benchmark_repetitions=5";
    bool given = false;
    for (int i = 1; i < argc; ++i) {
        // 23 is the length of "--benchmark_repetitions", so both the bare flag and forms such as
        // "--benchmark_repetitions=3" count as given.
        given = given || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    }
    if (!given) {
        args.push_back(repetitions.data());
    }
    int count = static_cast<int>(args.size());
    // Initialize removes the flags it consumes and updates count to match.
    benchmark::Initialize(&count, args.data());
    TestSupport::PrivateInstance host;
    if (!host.running()) {
        std::fprintf(stderr, "host_bench: cannot start a private kernelhost\n");
        return 1;
    }
    fs::create_directories(host.systemDir() + "/system32/drivers");
    // Places the driver image at system32\drivers in the host's system directory, the path that
    // setUpHost's CreateServiceA names.
    fs::create_symlink(QUORLIN_PELKDRIVE_PATH,
                       host.systemDir() + "/system32/drivers/PelkDrive.sys");
    if (!setUpHost(makeContainer(host.root() + "/host.qvc"))) {
        std::fprintf(stderr, "host_bench: driver set-up through the host failed (%u)\n",
                     GetLastError());
        return 1;
    }
    fs::create_directories(host.root() + "/local");
    // The in-process driver gets its own state directory and its own container, so the two setups
    // share no files.
    if (!InProcess::setUp(host.root() + "/local", makeContainer(host.root() + "/local.qvc"),
                          RegionOffset, RegionSize)) {
        std::fprintf(stderr, "host_bench: in-process driver set-up failed\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    // Runs only after every benchmark has finished, so each name has all of its entries.
    printRatios();
    // The in-process driver is torn down before the host handles are closed.
    InProcess::tearDown();
    CloseHandle(g_host.volume);
    CloseHandle(g_host.control);
    benchmark::Shutdown();
    return 0;
}
