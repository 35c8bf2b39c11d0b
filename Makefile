# The two commands of the README, and the others built on them.
#   make run    install and build only what running needs (qdm and the launcher), and start the
#               editor in this directory (on sample disks, in the sandbox, when this machine has
#               no drive the editor knows)
#   make test   install the test tools too, build everything, and run every test through ctest:
#               the normal build's suite, then test-sanitized and fuzz
#   make check  the fast loop while changing code: the normal build, the unit tests, the format
#               check and a handful of end-to-end tests (the real program, a few keys each)
#   make test-sanitized  the whole suite again, built with AddressSanitizer and UBSan, in build-asan
#   make fuzz   the fuzz targets, each for a bounded time over its seeds (clang++), in build-fuzz
#   make bench  set up, build in release mode, and run the benchmark (needs root, like the e2e tests)
#   make sandbox     the editor on sample disks, whatever disks this machine has (needs root)
#   make screenshot  the README's picture, from the sandbox on an Xvfb (needs root)
#   make install     qdm, built in release mode and stripped, and its manual page into
#                    $(DESTDIR)$(PREFIX)
#   make package     the Debian package, build/qdm_<version>_<arch>.deb

BUILD ?= build
BENCH_BUILD ?= build-bench
RELEASE_BUILD ?= build-release
SANITIZED_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all setup setup-test build build-run run test check bench format sandbox screenshot install package

# The recipes say what they do; make's own lines about the directories it enters do not help.
MAKEFLAGS += --no-print-directory

all: build

# What building and running need, and what the tests need beside that.
setup:
	@./scripts/setup.sh run

setup-test:
	@./scripts/setup.sh test

# The tests are part of the build once GoogleTest is there; make test makes sure it is.
build: setup-test
	@cmake -S . -B $(BUILD) -DQDM_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Only the editor and the launcher, which starts it.
build-run: setup
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target qdm qdm-sandbox-run

# On a machine without /dev/hd[a-d] and /dev/sd[a-d] the editor would find no drive: the
# launcher then says so and starts the sandbox instead.
run: build-run
	./$(BUILD)/qdm-sandbox-run --if-no-disks

sandbox: build-run
	./$(BUILD)/qdm-sandbox-run

screenshot: build
	./$(BUILD)/tests/harness/qdm-screenshot docs/screenshot.png

# A build of its own, in release mode and without the tests, as a Linux tool is installed.
install: setup
	@cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DQDM_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(RELEASE_BUILD) -j $(JOBS) --target qdm qdm_man_page
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE_BUILD) --prefix "$(PREFIX)" --strip

package: build
	cd $(BUILD) && cpack -G DEB

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) test-sanitized
	@$(MAKE) fuzz

# One end-to-end test of each kind a change most often breaks: the frame, a sector on screen,
# moving about, a confirmed write, a search.
CHECK_E2E = ^(FrameTest|SectorViewTest|NavigationTest|Shift/WriteBackTest|SearchTest)\.

check: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L 'unit|format' && \
	    ctest --output-on-failure -j $(JOBS) -L e2e -R '$(CHECK_E2E)'


.PHONY: test-sanitized fuzz

test-sanitized: setup-test
	@cmake -S . -B $(SANITIZED_BUILD) -DQDM_SANITIZE=ON -DQDM_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SANITIZED_BUILD) -j $(JOBS)
	cd $(SANITIZED_BUILD) && ctest --output-on-failure -j $(JOBS)

# libFuzzer comes with clang only; without it the targets are skipped, loudly.
fuzz: setup-test
	@if command -v clang++ >/dev/null 2>&1; then \
	    cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DQDM_FUZZ=ON -DQDM_TESTS=OFF \
	        $(CMAKE_FLAGS) >/dev/null && \
	    cmake --build $(FUZZ_BUILD) -j $(JOBS) && \
	    cd $(FUZZ_BUILD) && ctest --output-on-failure -j $(JOBS) -L fuzz && \
	    cat fuzz/findings/*.figures; \
	else \
	    echo "*** SKIPPED: fuzz targets: clang++ is not installed ***"; \
	fi

bench: setup-test
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DQDM_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS) --target qdm_bench
	./$(BENCH_BUILD)/bench/qdm_bench

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')
