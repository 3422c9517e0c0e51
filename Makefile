# The two commands a new user runs: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

SANITIZE_BUILD ?= build-sanitize
PACKAGE_BUILD ?= build-package

# The build's progress without the "Entering directory" lines of every
# sub-make CMake runs.
MAKEFLAGS += --no-print-directory

.PHONY: deps configure build run test soak bench sanitize-test package clean

deps:
	@bash tools/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKICKMERE_TESTS=ON -DKICKMERE_TEST_HOOKS=ON >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Only what the game needs: its packages, and the game with its data file. A
# fresh build folder is configured without the tests; one that has them keeps them.
# The game runs in the build folder, which holds kickmere.dat and receives sdebug.txt.
run:
	@bash tools/install-deps.sh game
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DKICKMERE_TESTS=OFF) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target kickmere
	@cd $(BUILD) && ./kickmere

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The tests that take real time, at real time: the end-to-end tests that wait
# out the member time-out or a directory entry's expiry, play whole minutes or
# replay a match (make test runs them faster through KICKMERE_TEST_TIMESCALE),
# and the fuzzers for a minute each.
SOAK_TESTS = e2e_directory_announce|e2e_match_limits_replay|e2e_networked_client_given_up|e2e_networked_limits|e2e_networked_outage|e2e_networked_rejoin|e2e_session_processes|e2e_session_netns|fuzz_
soak: build
	cd $(BUILD) && KICKMERE_TEST_TIMESCALE=1 KICKMERE_FUZZ_SECONDS=60 \
	  ctest --output-on-failure -j 3 -R '$(SOAK_TESTS)'

bench: build
	cd $(BUILD) && for b in bench/bench_*; do [ -x "$$b" ] && "$$b"; done

# The unit tests built with AddressSanitizer and UndefinedBehaviorSanitizer, in a
# build folder of their own; the first report ends the test that made it.
# tests/sanitizer-leaks.supp names the leaks of libraries that we cannot avoid.
sanitize-test: deps
	@cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKICKMERE_SANITIZE=ON -DKICKMERE_TEST_HOOKS=ON >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && \
	  ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer-leaks.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) -L unit

# The Debian package, built as a distribution would and checked by lintian,
# in a build folder of its own (tools/package.sh says how).
package:
	@bash tools/install-deps.sh package
	@bash tools/package.sh $(PACKAGE_BUILD) $(JOBS)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(PACKAGE_BUILD)
