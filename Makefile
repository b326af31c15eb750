# Two entry points for a fresh machine: `make demo` and `make test`. Both install what is missing
# from Debian first, then configure and build an optimised release build in build/.
BUILD ?= build
# The processors this process may use (taskset, a container's cpuset), not the machine's count;
# nproc would also follow OMP_NUM_THREADS, which is the tests' business, not the build's.
JOBS ?= $(shell env -u OMP_NUM_THREADS -u OMP_THREAD_LIMIT nproc)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local

.PHONY: all deps configure build demo test install bench sanitize fuzz tsan tidy clean

all: build

deps:
	bash scripts/install-deps.sh

# compile_commands.json is what `make tidy` reads.
configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
		$(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	bash scripts/demo.sh $(BUILD)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# koralith-run and koralith-studio into $(PREFIX)/bin, the module where they find it.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

bench:
	bash scripts/install-deps.sh bench
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DKORALITH_BUILD_BENCH=ON
	cmake --build $(BUILD)-bench -j $(JOBS)

# The sanitizer and fuzz builds keep line tables only (-g1, gcc and clang): a report's frames,
# inlined ones included, need no more, and full debug information makes gcc's ASan build about a
# third slower (clang's compiles a few percent).
INSTRUMENTED = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"

# AddressSanitizer and UndefinedBehaviorSanitizer over the whole test suite.
sanitize: deps
	cmake -S . -B $(BUILD)-asan $(INSTRUMENTED) -DKORALITH_SANITIZE=address,undefined $(CMAKE_FLAGS)
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# libFuzzer harnesses (clang) over the CSV reader, operator elements and each operator's
# parameters, FUZZ_SECONDS each, as many at once as there are processors to use; findings land in
# build-fuzz/fuzz-findings.
fuzz:
	bash scripts/install-deps.sh clang
	cmake -S . -B $(BUILD)-fuzz $(INSTRUMENTED) -DCMAKE_CXX_COMPILER=clang++ \
		-DKORALITH_BUILD_TESTS=OFF -DKORALITH_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target koralith_fuzzers
	bash scripts/fuzz.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

# ThreadSanitizer (clang) over the test suite. OpenMP's own synchronisation is invisible to it, so
# the OpenMP runtime loads its Archer tool, which reports it; accesses inside the uninstrumented
# runtime and Qt are not checked.
ARCHER ?= $(shell dirname "$$(readlink -f "$$(command -v clang++)")")/../lib/libarcher.so
tsan:
	bash scripts/install-deps.sh clang
	cmake -S . -B $(BUILD)-tsan $(INSTRUMENTED) -DCMAKE_CXX_COMPILER=clang++ \
		-DKORALITH_SANITIZE=thread $(CMAKE_FLAGS)
	cmake --build $(BUILD)-tsan -j $(JOBS)
	cd $(BUILD)-tsan && OMP_TOOL_LIBRARIES=$(ARCHER) \
		TSAN_OPTIONS="ignore_noninstrumented_modules=1 $(TSAN_OPTIONS)" \
		QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# clang-tidy with .clang-tidy over the sources of the release build; any finding fails.
tidy: build
	bash scripts/install-deps.sh clang
	bash scripts/clang-tidy.sh $(BUILD) $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-asan $(BUILD)-fuzz $(BUILD)-tsan
