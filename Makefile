# The front door: `make demo` runs the program on the sample board,
# `make test` builds and runs every test (the sanitizer build included).

DEMO_DIR := build/demo-board

.PHONY: all build test demo bench install clean

all: build

build:
	cmake --preset dev
	cmake --build --preset dev

test:
	cmake --preset dev
	cmake --build --preset dev
	ctest --preset dev
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

# Runs talvek in a scratch copy of examples/board and shows the bulletin it
# wrote (code page 437 turned into the terminal's UTF-8, CR LF into LF).
# Only the program is built: the demo needs neither the tests nor GoogleTest.
demo:
	cmake --preset release -DTALVEK_TESTS=OFF
	cmake --build --preset release --target talvek
	rm -rf $(DEMO_DIR)
	cp -r examples/board $(DEMO_DIR)
	cd $(DEMO_DIR) && ../release/talvek
	@echo
	@echo "---- $(DEMO_DIR)/DROPS.BBS ----"
	@iconv -f CP437 -t UTF-8 $(DEMO_DIR)/DROPS.BBS | tr -d '\r'

bench:
	cmake --preset bench
	cmake --build --preset bench
	bench/run_bench.sh build/bench

install:
	cmake --preset release
	cmake --build --preset release
	cmake --install build/release

clean:
	rm -rf build
