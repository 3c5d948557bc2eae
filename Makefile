# A thin front over CMake. `make run` builds and starts the program,
# `make test` builds everything and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all run test clean

all: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(BUILD)/CMakeCache.txt:
	sh tools/bootstrap.sh
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

run: all
	./$(BUILD)/bobbin $(ARGS)

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
