# The two commands of the quick start, plus the benchmarks.
BUILD ?= build
# Jobs at once: the processors this process may use, within a CPU quota and the memory there is.
JOBS ?= $(shell ./scripts/jobs.sh)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Further cmake options for every build below (CI: -DQV_WERROR=ON).
QV_CMAKE_EXTRA ?=

.PHONY: deps configure build program run test san-build test-asan bench clean asan fuzz

deps:
	@./scripts/setup-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) $(QV_CMAKE_EXTRA) > /dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only what the program needs (no tests, no benchmarks).
program: configure
	@cmake --build $(BUILD) -j $(JOBS) --target program

run: program
	@./scripts/run.sh $(BUILD)

test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: build
	@./scripts/bench.sh $(BUILD)

# One clang tree, build-clang, serves the sanitizers and the fuzzers: every library is built with
# the address and undefined-behaviour sanitizers and the fuzzer's coverage, at -O1 with assertions
# on (debug checks run, and fuzz inputs run at a useful speed); it builds the tests and the fuzz
# programs but not the benchmarks. `make test-asan` runs its tests, `make fuzz` its fuzz programs.
# Any sanitizer report fails its test. Tests labelled no-asan are left out of test-asan; the
# label's reason is given where it is set.
# intercept_tls_get_addr=0: the thread storage of a library loaded later (the controls made by
# class id) is a heap block, and the sanitizer runtime, when such a block starts 16 bytes into a
# page, can take the 16 bytes before it for an old glibc header and record a made-up range that
# the leak checker then reads at exit and crashes on ("Tracer caught signal 11"). Without the
# interception those blocks are still found, as heap blocks the thread's storage vector points to.
SAN_BUILD ?= build-clang
SAN_CMAKE_FLAGS = -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1" -DQV_SANITIZE=ON \
	-DQV_FUZZ=ON -DQV_BENCH=OFF -DCMAKE_CXX_COMPILER=clang++
SANITIZER_ENV = QT_QPA_PLATFORM=offscreen \
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=0:intercept_tls_get_addr=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
san-build:
	@$(MAKE) build BUILD=$(SAN_BUILD) CMAKE_FLAGS='$(SAN_CMAKE_FLAGS)'

test-asan: san-build
	@cd $(SAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) -LE no-asan

asan: test-asan

# The fuzz programs (libFuzzer, address and undefined sanitizers), each run for FUZZ_SECONDS from
# seeds taken from the tests.
FUZZ_SECONDS ?= 60
fuzz: san-build
	@./scripts/fuzz.sh $(SAN_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
