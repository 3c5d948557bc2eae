# A thin front over CMake. `make run` builds the menu program alone and
# starts it, `make test` builds everything and runs every test, `make bench`
# times the kernel against its references. The proofs that go further
# (README, "Proving it holds"): `make sanitize`, `make memcheck`, `make sweep`
# and `make fuzz`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60

.PHONY: all configure run programs test clean sanitize memcheck sweep fuzz bench callgrind

# quietly(command,log[,cleanup]): runs command with its output in log; only
# when it fails, shows the log and runs cleanup.
quietly = $(1) >$(2) 2>&1 || { cat $(2) >&2; $(3) exit 1; }

# The build directory, configured once; options given in CMAKE_FLAGS reach
# an existing one too (and stay in its cache, as CMake keeps them).
configure: $(BUILD)/CMakeCache.txt
ifneq ($(strip $(CMAKE_FLAGS)),)
	@$(call quietly,cmake -S . -B $(BUILD) $(CMAKE_FLAGS),$(BUILD)/configure.log)
endif

# A configuring that fails leaves no cache behind, so that the next make
# tries again.
$(BUILD)/CMakeCache.txt:
	@sh tools/bootstrap.sh
	@echo "make: configuring $(BUILD) (its output: $(BUILD)/configure.log)"
	@mkdir -p $(BUILD)
	@$(call quietly,cmake -S . -B $(BUILD) $(CMAKE_FLAGS),$(BUILD)/configure.log,rm -f $@;)

all: configure
	cmake --build $(BUILD) -j $(JOBS)

# The menu program alone, built without a word unless the build fails
# (warnings are for `make` and `make test` to show).
run: configure
	@$(call quietly,cmake --build $(BUILD) --target bobbin -j $(JOBS),$(BUILD)/build.log)
	@./$(BUILD)/bobbin $(ARGS)

# Every program of programs/, and the tools that run them (the explorer
# and the timeline), built as quietly as `make run` builds the menu's.
programs: configure
	@$(call quietly,cmake --build $(BUILD) --target programs -j $(JOBS),$(BUILD)/build.log)
	@echo "make: built the programs in $(BUILD)/programs, $(BUILD)/bobbin-explore and $(BUILD)/bobbin-timeline"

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
	sh tools/memcheck.sh $(BUILD)/bobbin-dynamic

# Every seed of every menu choice, each run judged by the trace checker.
sweep: all
	./$(BUILD)/bobbin-sweep $(ARGS)

# The command line and the menu's read under libFuzzer for FUZZ_SECONDS.
fuzz:
	sh tools/bootstrap.sh --fuzz-tools
	sh tools/fuzz.sh $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) build-sanitize build-fuzz

# The web module (docs/web.md): the kernel, the menu's simulations and the
# classic programs as WebAssembly, with web/bobbin.js, in $(WEB_BUILD)/web.
# Debian's emscripten finds its JavaScript parser among Debian's node
# modules, which a node of another origin does not look in by itself.
WEB_BUILD ?= build-web
export NODE_PATH ?= /usr/share/nodejs
.PHONY: web
web:
	@sh tools/bootstrap.sh --web-tools
	@mkdir -p $(WEB_BUILD)
	@$(call quietly,emcmake cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release,$(WEB_BUILD)/configure.log)
	@$(call quietly,cmake --build $(WEB_BUILD) --target bobbin-web -j $(JOBS),$(WEB_BUILD)/build.log)
	@echo "make: built the web module in $(WEB_BUILD)/web (bobbin.js, bobbin-web.js, bobbin-web.wasm)"
