# The two commands of the README, and the others built on them.
#   make run    set up, build, and start the editor in this directory
#   make test   set up, build, and run every test through ctest
#   make bench  set up, build in release mode, and run the benchmark (needs root, like the e2e tests)

BUILD ?= build
BENCH_BUILD ?= build-bench
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup build run test bench format

all: build

setup:
	@./scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/qdm

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: setup
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS) --target qdm_bench
	./$(BENCH_BUILD)/bench/qdm_bench

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')
