# The front door: `make demo` runs the program on the sample board,
# `make test` builds and runs every test (the sanitizer build included),
# runs each fuzz target for a bounded time and checks that every C and C++
# file is in the form .clang-format gives (`make format` puts them so).

DEMO_DIR := build/demo-board

# The board name every build gets: the one given to this make
# (make package TALVEK_BOARD_NAME="The Night Owl BBS"), or the default when
# none is given; never the name of an earlier build. It reaches the shell
# as an environment variable, so that quotes and dollar signs in it stay
# as they are (and make itself takes the value as it was given, never
# expanding a dollar sign in it).
override TALVEK_BOARD_NAME := $(value TALVEK_BOARD_NAME)
export TALVEK_BOARD_NAME

# Configures a preset in build/<preset>. A configure step that failed (a
# compiler missing, say) leaves a cache behind that spoils every later one,
# so such a cache is removed, before a configure and after one that fails.
define configure
if [ -f build/$(1)/CMakeCache.txt ] && [ ! -f build/$(1)/build.ninja ]; then \
  rm -rf build/$(1)/CMakeCache.txt build/$(1)/CMakeFiles; fi
cmake --preset $(1) $(2) "-DTALVEK_BOARD_NAME=$$TALVEK_BOARD_NAME" || \
  { rm -rf build/$(1)/CMakeCache.txt build/$(1)/CMakeFiles; exit 1; }
endef

# The presets make test builds and runs the CTest suites of (make test-dev).
TEST_PRESETS := dev asan plain

.PHONY: all build test $(TEST_PRESETS:%=test-%) fuzz-smoke coverage format format-check demo bench install uninstall package windows windows-test windows-package arm arm-test clean

all: build

build:
	$(call configure,dev)
	cmake --build --preset dev

# Every suite in turn, each one's progress kept in its own log under
# build/test-logs/ (tools/run-suites has the list); the terminal shows one
# line a suite and a closing summary, and the status is not 0 when any
# suite failed.
test:
	@MAKE='$(MAKE)' tools/run-suites

# One preset built and its CTest suites run: make test-dev, test-asan,
# test-plain.
$(TEST_PRESETS:%=test-%): test-%:
	$(call configure,$*)
	cmake --build --preset $*
	ctest --preset $*

# The C and C++ files of the tree, those git tracks and new ones it does not
# ignore, in the form .clang-format gives them. One version of clang-format
# decides, as another may break lines differently.
CLANG_FORMAT := clang-format-14
FORMAT_FILES = $(shell git ls-files --cached --others --exclude-standard '*.cpp' '*.h' '*.c')
format:
	tools/install-packages format
	$(CLANG_FORMAT) -i $(FORMAT_FILES)

format-check:
	tools/install-packages format
	@$(CLANG_FORMAT) --dry-run --Werror $(FORMAT_FILES) || \
	  { echo "format-check: the files above are not formatted; run make format" >&2; exit 1; }
	@echo "format-check: $(words $(FORMAT_FILES)) files formatted"

# Each fuzz target for FUZZ_SECONDS (longer: make fuzz-smoke FUZZ_SECONDS=3600),
# the four side by side, starting from the seeds in fuzz/corpus and keeping
# what they find in build/fuzz/corpus. Every input runs in the one fuzzing
# process, with its own open-file table, and the leak check looks at each.
# A target's progress goes to build/fuzz/logs/<target>.log; a crash, a leak
# or a failed check stops it with a non-zero status, leaves the input in
# build/fuzz/artifacts and shows the end of its log (its progress lines
# left out). The paths are absolute, as a target may work in a scratch
# directory of its own.
FUZZ_DIR := $(CURDIR)/build/fuzz
FUZZ_TARGETS := fuzz_line_reader fuzz_scan_bulletin fuzz_bulk_scan fuzz_bulletin_body
FUZZ_SECONDS ?= 45
FUZZ_FLAGS := -max_len=40000 -timeout=10 -print_funcs=0
# Stack traces of a crash need a symbolizer; clang-16 comes without its own.
FUZZ_SYMBOLIZER := $(shell command -v llvm-symbolizer-16 || command -v llvm-symbolizer)
fuzz-smoke: export ASAN_SYMBOLIZER_PATH = $(FUZZ_SYMBOLIZER)
fuzz-smoke:
	tools/install-packages fuzz
	$(call configure,fuzz)
	cmake --build --preset fuzz
	mkdir -p build/fuzz/artifacts build/fuzz/logs
	@pids=; \
	for target in $(FUZZ_TARGETS); do \
	  mkdir -p build/fuzz/corpus/$$target && \
	  build/fuzz/$$target $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SECONDS) \
	    -artifact_prefix=$(FUZZ_DIR)/artifacts/$$target- \
	    $(FUZZ_DIR)/corpus/$$target $(CURDIR)/fuzz/corpus/$$target \
	    > build/fuzz/logs/$$target.log 2>&1 </dev/null & \
	  pids="$$pids $$!"; \
	done; \
	set -- $$pids; failed=0; \
	for target in $(FUZZ_TARGETS); do \
	  if wait $$1; then \
	    echo "fuzz-smoke: $$target passed (build/fuzz/logs/$$target.log)"; \
	  else \
	    failed=$$((failed + 1)); \
	    echo "fuzz-smoke: $$target FAILED (build/fuzz/logs/$$target.log):"; \
	    grep -v '^#[0-9]' build/fuzz/logs/$$target.log | tail -n 60; \
	  fi; \
	  shift; \
	done; \
	echo "fuzz-smoke: $$(($(words $(FUZZ_TARGETS)) - failed)) passed, $$failed failed"; \
	[ $$failed -eq 0 ]

# Every test of the dev preset's suites in a build that counts what runs
# (clang's source-based coverage), the programs they start included; then
# the line and branch figures of src/ (build/coverage/coverage.txt), each
# branch with a way no test took (build/coverage/untaken.txt) and the
# sources with their counts (build/coverage/html/). Not part of make test.
coverage:
	tools/install-packages build tests browser coverage
	$(call configure,coverage)
	cmake --build --preset coverage
	rm -rf build/coverage/profiles
	ctest --preset coverage
	tools/coverage-report build/coverage

# Runs talvek in a scratch copy of examples/board and shows the bulletin it
# wrote through talvek-view, as the board's callers see it (at a terminal:
# the screen cleared, in colour, and the pause at its end waits for a key),
# then writes it as a web page beside it. Only the programs are built: the
# demo needs neither the tests nor GoogleTest.
demo:
	tools/install-packages build
	$(call configure,release,-DTALVEK_TESTS=OFF)
	cmake --build --preset release --target talvek talvek-view
	rm -rf $(DEMO_DIR)
	cp -r examples/board $(DEMO_DIR)
	cd $(DEMO_DIR) && ../release/talvek
	build/release/talvek-view $(DEMO_DIR)/DROPS.BBS
	build/release/talvek-view --html $(DEMO_DIR)/DROPS.BBS > $(DEMO_DIR)/DROPS.html
	@echo "---- the bulletin as a web page: $(DEMO_DIR)/DROPS.html ----"

bench:
	tools/install-packages build bench tests
	$(call configure,bench)
	cmake --build --preset bench
	$(MAKE) windows
	bench/run_bench.sh build/bench
	$(call configure,dev)
	cmake --build --preset dev --target talvek talvek-view talvek_fault talvek_fault_suite
	TALVEK_STRESS_ROUNDS=1500 build/dev/talvek_fault_suite --gtest_filter=RunsHeldApart.ManyRoundsOfRunsAtOnce
	TALVEK_STRESS_ROUNDS=100 TALVEK_STRESS_RUNS=20 build/dev/talvek_fault_suite --gtest_filter=RunsHeldApart.ManyRoundsOfRunsAtOnce

# make install [PREFIX=/usr/local] [DESTDIR=staging folder]: the programs,
# their manual pages and documents. build/install-manifest.txt keeps the
# files it put in place, for make uninstall.
PREFIX ?= /usr/local
INSTALL_MANIFEST := build/install-manifest.txt
install:
	tools/install-packages build
	$(call configure,release,-DTALVEK_TESTS=OFF)
	cmake --build --preset release --target talvek talvek-view talvek_compressed_documents
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"
	while IFS= read -r file || [ -n "$$file" ]; do printf '%s%s\n' "$(DESTDIR)" "$$file"; done \
	  < build/release/install_manifest.txt > $(INSTALL_MANIFEST)

# Removes the files the last make install put in place (below the DESTDIR
# it was given), and only those, then the documents' folder if that is left
# empty.
uninstall:
	@[ -f $(INSTALL_MANIFEST) ] || { echo "uninstall: no $(INSTALL_MANIFEST): nothing was installed from this tree" >&2; exit 1; }
	while IFS= read -r file || [ -n "$$file" ]; do rm -f -- "$$file"; done < $(INSTALL_MANIFEST)
	grep '/share/doc/talvek/' $(INSTALL_MANIFEST) | xargs -r -d '\n' -n 1 dirname | sort -ru | \
	  xargs -r -d '\n' rmdir --ignore-fail-on-non-empty -- 2>/dev/null || true
	rm -f $(INSTALL_MANIFEST)

# make package [TALVEK_BOARD_NAME="..."] [ARCH=arm64|armhf|armv6]: the
# Debian package of the optimised, hardened program in build/package/, for
# this machine or, with ARCH, cross-built for a 64-bit or 32-bit ARM Linux
# machine (a Raspberry Pi); it needs nothing of the Windows build (make
# windows-package makes the zip). ARCH=armv6 makes no Debian package but
# the tarball of the static ARMv6 program (tools/armv6-package), for a Pi
# Zero or 1, whose system the armhf package cannot run on.
# The one version, as CMakeLists.txt names the project's.
VERSION := $(shell sed -n '/^project/s/.* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
HOST_ARCH := $(shell dpkg --print-architecture 2>/dev/null)
# Taken from the command line only: an ARCH in the environment means
# something else to other tools.
ARCH := $(if $(filter command line,$(origin ARCH)),$(ARCH),$(HOST_ARCH))
PACKAGE_PRESET = $(if $(filter $(HOST_ARCH),$(ARCH)),release,release-$(ARCH))
PACKAGE_GROUPS = $(if $(filter $(HOST_ARCH),$(ARCH)),,arm)
package:
	@case "$(ARCH)" in $(HOST_ARCH)|arm64|armhf|armv6) ;; \
	  *) echo "make package: ARCH is $(HOST_ARCH) (this machine), arm64, armhf or armv6, not $(ARCH)" >&2; exit 2 ;; esac
ifeq ($(ARCH),armv6)
	tools/install-packages build arm
	$(call configure,release-armv6,-DTALVEK_TESTS=OFF)
	cmake --build --preset release-armv6 --target talvek talvek-view
	tools/armv6-package
else
	tools/install-packages build package $(PACKAGE_GROUPS)
	$(call configure,$(PACKAGE_PRESET),-DTALVEK_TESTS=OFF)
	cmake --build --preset $(PACKAGE_PRESET) --target talvek talvek-view talvek_compressed_documents
	deb=build/package/talvek_$(VERSION)-1_$(ARCH).deb && rm -f "$$deb" && \
	  (cd build/$(PACKAGE_PRESET) && cpack -G DEB -B ../package) && \
	  tests/package/check_package.sh --deb "$$deb" $(ARCH) && ls "$$deb"
endif

# make windows [TALVEK_BOARD_NAME="..."]: the Windows console program,
# cross-built with mingw-w64:
# build/windows/talvek.exe (32-bit, the one to ship) and
# build/windows64/talvek.exe (64-bit, built and tested to keep the code
# honest about sizes).
windows:
	tools/install-packages build windows
	$(call configure,windows)
	cmake --build --preset windows
	$(call configure,windows64)
	cmake --build --preset windows64

# Each Windows build's tests under wine, then both programs run beside the
# Linux program (build/wine-runs). The wine prefix is build/wine, made on
# first use by tools/wine-run.
windows-test: windows
	ctest --preset windows
	ctest --preset windows64
	$(call configure,wine-runs)
	cmake --build --preset wine-runs
	ctest --preset wine-runs

# make windows-package [TALVEK_BOARD_NAME="..."]: the zip for the sysop on
# Windows, in build/package/.
windows-package: windows
	tools/install-packages windows-package
	tools/windows-package

# make arm [TALVEK_BOARD_NAME="..."]: the Linux programs for ARM, cross-built
# with Debian's cross compilers: build/arm64/ (64-bit, a Raspberry Pi 3 or
# later on a 64-bit system), build/armhf/ (32-bit, any Raspberry Pi from
# the 2 on, and the 64-bit ones on a 32-bit system) and build/armv6/ (32-bit
# and linked statically, for ARMv6 and later: the Pi Zero and 1, and any ARM
# Linux whatever its libraries).
arm:
	tools/install-packages build arm
	$(call configure,arm64)
	cmake --build --preset arm64
	$(call configure,armhf)
	cmake --build --preset armhf
	$(call configure,armv6)
	cmake --build --preset armv6

# Each ARM build's tests under qemu (the armhf one also on a processor
# without NEON, the ARMv6 one on the Pi Zero's ARM1176), and those of a
# big-endian build (build/s390x) that shows no byte order is taken for
# granted; then the four programs run beside the Linux program
# (build/cross-runs).
arm-test: arm
	tools/install-packages tests bigendian
	$(call configure,s390x)
	cmake --build --preset s390x
	ctest --preset arm64
	ctest --preset armhf
	ctest --preset armhf-without-neon
	ctest --preset armv6
	ctest --preset s390x
	$(call configure,cross-runs)
	cmake --build --preset cross-runs
	ctest --preset cross-runs

clean:
	rm -rf build
