# The front door: `make demo` runs the program on the sample board,
# `make test` builds and runs every test (the sanitizer build included),
# runs each fuzz target for a bounded time and checks that every C and C++
# file is in the form .clang-format gives (`make format` puts them so).

DEMO_DIR := build/demo-board

# Configures a preset in build/<preset>. A configure step that failed (a
# compiler missing, say) leaves a cache behind that spoils every later one,
# so such a cache is removed, before a configure and after one that fails.
define configure
if [ -f build/$(1)/CMakeCache.txt ] && [ ! -f build/$(1)/build.ninja ]; then \
  rm -rf build/$(1)/CMakeCache.txt build/$(1)/CMakeFiles; fi
cmake --preset $(1) $(2) || { rm -rf build/$(1)/CMakeCache.txt build/$(1)/CMakeFiles; exit 1; }
endef

.PHONY: all build test fuzz-smoke coverage format format-check demo bench install package windows windows-test windows-package clean

all: build

build:
	$(call configure,dev)
	cmake --build --preset dev

test:
	tools/install-packages
	$(call configure,dev)
	cmake --build --preset dev
	ctest --preset dev
	$(call configure,asan)
	cmake --build --preset asan
	ctest --preset asan
	$(MAKE) windows-test
	$(MAKE) fuzz-smoke
	$(MAKE) format-check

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
# starting from the seeds in fuzz/corpus and keeping what it finds in
# build/fuzz/corpus. Every input runs in the one fuzzing process, with its
# own open-file table, and the leak check looks at each. A crash, a leak or
# a failed check stops the run with a non-zero status and leaves the input
# in build/fuzz/artifacts. The paths are absolute, as a target may work in
# a scratch directory of its own.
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
	mkdir -p build/fuzz/artifacts
	for target in $(FUZZ_TARGETS); do \
	  mkdir -p build/fuzz/corpus/$$target && \
	  build/fuzz/$$target $(FUZZ_FLAGS) -max_total_time=$(FUZZ_SECONDS) \
	    -artifact_prefix=$(FUZZ_DIR)/artifacts/$$target- \
	    $(FUZZ_DIR)/corpus/$$target $(CURDIR)/fuzz/corpus/$$target || exit 1; \
	done
	@echo "fuzz-smoke: $(words $(FUZZ_TARGETS)) passed, 0 failed"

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
	tools/install-packages build bench
	$(call configure,bench)
	cmake --build --preset bench
	bench/run_bench.sh build/bench

# make install [PREFIX=/usr/local] [DESTDIR=staging folder]
PREFIX ?= /usr/local
install:
	tools/install-packages build
	$(call configure,release,-DTALVEK_TESTS=OFF)
	cmake --build --preset release --target talvek talvek-view
	DESTDIR="$(DESTDIR)" cmake --install build/release --prefix "$(PREFIX)"

# make package [TALVEK_BOARD_NAME="..."]: a Debian package of the optimised
# program in build/package/, and the zip of the Windows program beside it.
package:
	tools/install-packages build package
	$(call configure,release,-DTALVEK_TESTS=OFF $(if $(TALVEK_BOARD_NAME),"-DTALVEK_BOARD_NAME=$(TALVEK_BOARD_NAME)"))
	cmake --build --preset release --target talvek talvek-view
	cd build/release && cpack -G DEB -B ../package
	@ls build/package/*.deb
	$(MAKE) windows-package

# make windows [TALVEK_BOARD_NAME="..."]: the Windows console program,
# cross-built with mingw-w64:
# build/windows/talvek.exe (32-bit, the one to ship) and
# build/windows64/talvek.exe (64-bit, built and tested to keep the code
# honest about sizes).
BOARD_NAME_OPTION = $(if $(TALVEK_BOARD_NAME),"-DTALVEK_BOARD_NAME=$(TALVEK_BOARD_NAME)")
windows:
	tools/install-packages build windows
	$(call configure,windows,$(BOARD_NAME_OPTION))
	cmake --build --preset windows
	$(call configure,windows64,$(BOARD_NAME_OPTION))
	cmake --build --preset windows64

# Each Windows build's tests under wine, then both programs run beside the
# Linux program (build/wine-runs). The wine prefix is build/wine, made on
# first use by tools/wine-run.
windows-test: windows
	ctest --preset windows
	ctest --preset windows64
	$(call configure,wine-runs,$(BOARD_NAME_OPTION))
	cmake --build --preset wine-runs
	ctest --preset wine-runs

# The zip for the sysop on Windows, in build/package/.
windows-package: windows
	tools/windows-package

clean:
	rm -rf build
