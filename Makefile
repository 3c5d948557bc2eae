# A thin front over CMake. `make run` builds and starts the program,
# `make test` builds everything and runs every test, `make bench` times the
# kernel against its references. The proofs that go
# further (README, "Proving it holds"): `make sanitize`, `make memcheck`,
# `make sweep` and `make fuzz`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60

.PHONY: all run test clean sanitize memcheck sweep fuzz bench callgrind

# Options given in CMAKE_FLAGS reach an existing build directory too (and
# stay in its cache, as CMake keeps them).
all: $(BUILD)/CMakeCache.txt
ifneq ($(strip $(CMAKE_FLAGS)),)
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
endif
	cmake --build $(BUILD) -j $(JOBS)

$(BUILD)/CMakeCache.txt:
	sh tools/bootstrap.sh
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

run: all
	./$(BUILD)/bobbin $(ARGS)

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The benchmark program's table and ratios (README, "Performance"); its
# options go through ARGS, e.g. ARGS=--benchmark_repetitions=5.
bench: all
	./$(BUILD)/bench/bobbin_bench $(ARGS)

# Instructions, system calls, allocations and output calls per operation of
# the switch, Yield and a thread's life, counted by callgrind.
callgrind: all
	sh tools/callgrind.sh $(BUILD)

# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer,
# on the assembly switch only (AddressSanitizer cannot follow swapcontext).
# Its leak check is off: it would run at exit on the halting kernel thread's
# 16 KiB stack and overrun it; leaks are memcheck's to find.
sanitize:
	sh tools/bootstrap.sh
	cmake --preset sanitize $(CMAKE_FLAGS)
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

# Each menu choice under valgrind's memcheck.
memcheck: all
	sh tools/memcheck.sh $(BUILD)/bobbin

# Every seed of every menu choice, each run judged by the trace checker.
sweep: all
	BUILD=$(BUILD) sh tools/sweep.sh

# The command line and the menu's read under libFuzzer for FUZZ_SECONDS.
fuzz:
	sh tools/bootstrap.sh --fuzz-tools
	sh tools/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) build-sanitize build-fuzz
