# The two commands of the README, and the developer's extras.
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
BENCH_DIR ?= build-bench
JOBS ?= $(shell nproc)
# Every desktop test has a private session of its own, so several run side by side.
TEST_JOBS ?= $(shell echo $$(( $$(nproc) + 1 )))

.PHONY: all deps build run test test-asan bench package clean

all: build

build:
	scripts/install-deps.sh build
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ]; then \
		echo "morvane needs an X11 desktop: DISPLAY is not set." >&2; exit 1; fi
	$(BUILD_DIR)/morvane

test:
	scripts/install-deps.sh test
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(TEST_JOBS)

test-asan:
	scripts/install-deps.sh test
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DMORVANE_SANITIZE=ON -DBUILD_TESTING=ON
	cmake --build $(ASAN_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	ctest --test-dir $(ASAN_DIR) --output-on-failure -L 'unit|widget' -j $(TEST_JOBS)

bench:
	scripts/install-deps.sh bench
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DMORVANE_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	bench/run.sh $(BENCH_DIR)

package:
	scripts/install-deps.sh package
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_DIR) -j $(JOBS) --target package

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(BENCH_DIR)
