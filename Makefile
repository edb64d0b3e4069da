# The two commands of the quick start, plus the benchmarks.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Further cmake options for every build below (CI: -DQV_WERROR=ON).
QV_CMAKE_EXTRA ?=

.PHONY: deps configure build program run test test-asan bench clean asan fuzz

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

# The tests under the address and undefined-behaviour sanitizers (a Debug build in build-asan,
# so debug checks run too). Any sanitizer report fails its test. Tests labelled no-asan are left
# out; the label's reason is given where it is set.
# intercept_tls_get_addr=0: the thread storage of a library loaded later (the controls made by
# class id) is a heap block, and gcc 12's sanitizer runtime, when such a block starts 16 bytes
# into a page, takes the 16 bytes before it for an old glibc header and records a made-up range
# (start 0x7xxx, size 0x10000011xx) that the leak checker then reads at exit and crashes on
# ("Tracer caught signal 11"). Whether it happens depends only on where the heap puts that block.
# Without the interception those blocks are still found, as heap blocks the thread's storage
# vector points to; nothing else changes.
ASAN_BUILD ?= build-asan
SANITIZER_ENV = QT_QPA_PLATFORM=offscreen \
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=0:intercept_tls_get_addr=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
test-asan:
	@$(MAKE) build BUILD=$(ASAN_BUILD) CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON"
	@cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) -LE no-asan

asan: test-asan

# The fuzz programs (clang, libFuzzer, address and undefined sanitizers), each run for
# FUZZ_SECONDS from seeds taken from the tests.
FUZZ_SECONDS ?= 60
fuzz: deps
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON \
		-DCMAKE_CXX_COMPILER=clang++ $(QV_CMAKE_EXTRA) > /dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzz_all
	@./scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)
