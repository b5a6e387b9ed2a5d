# The two entry points: `make run` and `make test`. Both install what is missing first.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS       ?= 2
CMAKE_GEN  := -G Ninja

.PHONY: run test deps build package install test-package build-asan test-asan test-tsan test-valgrind fuzz bench bench-disks bench-containers bench-recode screenshots bench-tools format clean

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j$(JOBS)

# Starts a system instance when none runs, then creates, mounts, uses and unmounts a container.
run: build
	scripts/run-demo $(BUILD)

# Unit tests under AddressSanitizer + UndefinedBehaviorSanitizer, then the full suite (with the
# quick memcheck journey; the long ones are test-valgrind's).
test: build build-asan
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS) -LE valgrind_long

# The desktop program's journeys under valgrind's memcheck, on the release build: Qt's own
# writes into freed widgets, which the sanitizers cannot see.
test-valgrind: build
	ctest --test-dir $(BUILD) --output-on-failure -L valgrind

# The Debian package, from the build tree: $(BUILD)/package/quorlin_<version>_<arch>.deb.
package: build
	cmake --build $(BUILD) -j$(JOBS) --target package

# The same layout without the package (DESTDIR=/some/root installs beneath it).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

# Builds the package, checks it with lintian, installs it, mounts a container as a member of the
# group quorlin, then purges it again. It changes the machine while it runs: not part of `make test`.
test-package: build
	packaging/test-package.sh $(BUILD)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQUORLIN_SANITIZE=address -DQUORLIN_BUILD_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j$(JOBS)

test-asan: build-asan
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(JOBS)

# Concurrency tests under ThreadSanitizer: the suites whose threads are ours (kernel layer, driver
# with its read-ahead and recode, host, service, the recode pipeline, the file tool's chunk
# pipeline). Suites that run the utility library's runner or progress dialog stay out: Qt is not
# built with TSan, so its thread pool and wait conditions cannot be judged. scripts/tsan.supp
# silences reports inside Qt's own libraries only.
TSAN_SUITES   := kernel_tests driver_tests host_daemon_test host_disk_test host_driver_service_test host_service_test host_transfer_batcher_test service_test service_unit_test service_disk_test
TSAN_TARGETS  := $(TSAN_SUITES) containers_tests tools_tests
TSAN_ENV      := TSAN_OPTIONS="suppressions=$(CURDIR)/scripts/tsan.supp second_deadlock_stack=1 $(TSAN_OPTIONS)"
TSAN_CTEST    := ctest --test-dir $(TSAN_BUILD) --output-on-failure --no-tests=error -j$(JOBS)
empty :=
space := $(empty) $(empty)
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLIN_SANITIZE=thread -DQUORLIN_BUILD_BENCH=OFF
	cmake --build $(TSAN_BUILD) -j$(JOBS) --target $(TSAN_TARGETS)
	$(TSAN_ENV) $(TSAN_CTEST) -L '^($(subst $(space),|,$(TSAN_SUITES)))$$'
	$(TSAN_ENV) $(TSAN_CTEST) -L '^containers_tests$$' -R '^(RecodePipelineTest|RecodeJournalTest)\.'
	$(TSAN_ENV) $(TSAN_CTEST) -L '^tools_tests$$' -R '^FileEncryption'

# Every fuzz harness (fuzz/) built with clang and libFuzzer under ASan+UBSan, each run for
# FUZZ_SECONDS; one line "fuzz NAME: N runs, C crashes" each, non-zero on any fault.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLIN_FUZZ=ON -DQUORLIN_SANITIZE=address -DQUORLIN_BUILD_TESTS=OFF -DQUORLIN_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzzers
	fuzz/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

bench: build
	$(BUILD)/bench/cipher_bench
	$(BUILD)/bench/volume/volume_bench
	$(BUILD)/bench/host/host_bench

# Drive letters on AES volumes beside plain images, fscrypt and gocryptfs: files, 4 KiB random
# work, small files (root, /dev/fuse; peers whose tools are missing are skipped).
bench-disks: build
	BUILD_DIR=$(BUILD) bench/disk_throughput.sh 512

# Container creation against the disk's write speed, time to mount, files through a letter.
bench-containers: build
	BUILD_DIR=$(BUILD) bench/container_speed.sh 1024

bench-recode: build
	BUILD_DIR=$(BUILD) bench/recode_speed.sh 1024

# Every window of the desktop program, drawn under a virtual X server into $(BUILD)/screenshots/,
# and again in German into $(BUILD)/screenshots-German/.
screenshots: build
	scripts/screenshots $(BUILD)
	scripts/screenshots --language German $(BUILD)

# quorlin encrypt-file against gzip -6 | openssl enc -bf-ecb on 256 MiB of mixed data.
bench-tools: build
	BUILD_DIR=$(BUILD) bench/tools_speed.sh 256

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)
