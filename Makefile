# The two commands of the README: `make render` and `make test`. Both do all set-up first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release

.PHONY: all bootstrap configure build render play test test-release test-sanitize test-fuzz fuzz test-windows windows bench clean

all: build

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

render: build
	@$(BUILD_DIR)/bin/renderer

play: build
	@$(BUILD_DIR)/bin/player

# The Windows programs (32-bit x86, cross-built with MinGW-w64): build-windows/bin/renderer.exe and
# player.exe, and the Windows tests. The carried song is compiled by the Linux build's songtool, the
# golden cases' streams are written by its golden_streams.
WINDOWS_BUILD_DIR ?= build-windows
windows: build
	@cmake -S . -B $(WINDOWS_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DCORV_HOST_SONGTOOL=$(abspath $(BUILD_DIR))/bin/songtool \
	  -DCORV_HOST_GOLDEN_STREAMS=$(abspath $(BUILD_DIR))/bin/golden_streams >/dev/null
	@cmake --build $(WINDOWS_BUILD_DIR) -j $(JOBS)

# Every test: the release suites (with the carried song rendered first, so its mastering checks
# run), then the sanitizer suites, a short smoke run of the fuzz targets and the Windows programs
# under Wine.
test: render test-release test-sanitize test-fuzz test-windows

test-release: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-sanitize: bootstrap
	@scripts/sanitizer_tests

test-fuzz: bootstrap
	@scripts/fuzz --smoke

# Each fuzz target for FUZZ_SECONDS (ASan + UBSan; findings in build-fuzz/artifacts/).
FUZZ_SECONDS ?= 300
fuzz: bootstrap
	@scripts/fuzz $(FUZZ_SECONDS)

# The Windows programs under Wine, against the Linux ones (about 5 minutes: one song is played).
test-windows: windows
	@scripts/wine_tests $(BUILD_DIR) $(WINDOWS_BUILD_DIR)

# Figures, not pass/fail checks: whole-song timing (BASELINE=other-build-dir measures that build
# alongside and prints ratios), every kernel benchmark, and the carried song's loudness report.
bench: render
	@scripts/bench_song $(BUILD_DIR)
	@$(BUILD_DIR)/bin/live_latency songs/examples/minimal.yaml
	@$(BUILD_DIR)/bin/live_latency songs/corvalune.yaml
	@for b in $(BUILD_DIR)/bin/bench_*; do $$b --benchmark_min_time=0.2; done
	@scripts/check_master Corvalune.wav
	@scripts/bench_studio $(BUILD_DIR)

clean:
	@rm -rf $(BUILD_DIR) $(WINDOWS_BUILD_DIR) build-asan build-tsan build-fuzz
