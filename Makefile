# The two commands of the README:
#   make demo   set up, build, and run one install session end to end
#   make test   set up, build, and run every test (plain, then under sanitizers)
# and `make fuzz`, which runs the fuzz targets under libFuzzer (fuzz/README.md).
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup build test test-plain test-asan test-tsan demo bench fuzz clean

all: build

setup:
	bash scripts/setup

build: setup
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

test-plain: build
	ctest --test-dir build --output-on-failure -j $(JOBS)

# AddressSanitizer and UndefinedBehaviorSanitizer over the whole suite.
test-asan: setup
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKXIM_SANITIZE=address,undefined $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# ThreadSanitizer over the concurrency suites.
test-tsan: setup
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DKXIM_SANITIZE=thread $(CMAKE_FLAGS)
	cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
		ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -R Concurrency

test: test-plain test-asan test-tsan

# One install session end to end: the module, kxim-host and the sample product-install
# library are built, a fresh machine root is made under build/, and kxim-host installs the
# sample product there (demo/run-demo.sh).
demo: setup
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS) --target KXIM kxim-host kxim_sample_pim
	bash demo/run-demo.sh build

# Benchmarks: built with optimisation, run one after the other (figures in bench/README.md).
bench: setup
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DKXIM_BUILD_BENCH=ON $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS)
	for b in build-bench/bench/*_bench; do [ -x "$$b" ] && "$$b" || exit 1; done

# The fuzz targets built with clang and libFuzzer (ASan and UBSan), each run for FUZZ_SECONDS,
# as many at once as JOBS; findings go to build-fuzz/findings (fuzz/README.md).
FUZZ_SECONDS ?= 60
fuzz:
	bash scripts/setup fuzz
	cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
		-DBUILD_TESTING=OFF -DKXIM_FUZZ=ON -DKXIM_SANITIZE=fuzzer-no-link,address,undefined $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	bash fuzz/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf build build-asan build-tsan build-bench build-fuzz
