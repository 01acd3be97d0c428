# make        build the console, simulator, installer and tests
# make test   install what is missing, build with sanitizers, run every test (Linux, then the
#             Windows programs under Wine)
# make demo   install what the demo needs, build the console and the simulator, run the
#             console against the simulator
# make fuzz   build and run the fuzz targets for a bounded time (FUZZ_SECONDS, FUZZ_RUNS)
# make bench  build and run the benchmarks
# make package build the Debian package build/vesk_<version>_<arch>.deb
# make test-windows build the Windows programs and run only their tests under Wine
# make windows build vesk.exe and vesk-cli.exe for Windows, build/windows/vesk-<version>-win64.zip
#              and the installer build/windows/vesk-<version>-setup.exe (Qt and avrdude for
#              Windows are built once per machine into ~/.cache/vesk)

BUILD ?= build
JOBS ?= $(shell nproc)
ifeq ($(CI),true)
WERROR ?= ON
else
WERROR ?= OFF
endif
CMAKE_FLAGS ?=

# The Windows build whose programs the tests labelled "wine" run under Wine.
WINDOWS_BUILD = $(CURDIR)/build/windows

.PHONY: all deps deps-demo build test test-main test-sanitize test-windows test-wine demo fuzz bench package windows clean

all: build

deps:
	@scripts/install-deps.sh test

deps-demo:
	@scripts/install-deps.sh demo

build:
	cmake -S . -B $(BUILD) -DVESK_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The Linux suite runs once, built with the sanitizers: that build finds what the plain one finds
# and more, and one pass keeps it within about a quarter of an hour on two cores.
# `make test-main` runs the same suite on the plain build. Qt and avrdude for Windows build in
# the background meanwhile (only the first run on a machine builds them); the Windows programs
# are then built and their tests run under Wine.
test: deps
	scripts/windows/toolchain.sh start
	$(MAKE) test-sanitize
	scripts/windows/toolchain.sh wait
	$(MAKE) test-wine

# The integration tests run real processes against a simulated unit on a shared machine: a test
# that fails is run once more, so only a fault that shows twice fails the run. The run ends with
# the tests that passed only on their second try.
test-main: build
	scripts/ctest-rerun.sh $(BUILD) --output-on-failure -j 2 --timeout 600

# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer (the Windows
# installer is cross-built without them).
test-sanitize:
	cmake -S . -B $(BUILD)-asan -DVESK_CORE_ONLY=OFF -DVESK_SANITIZE=ON -DVESK_WERROR=$(WERROR) \
	    -DCMAKE_BUILD_TYPE=Debug -DVESK_WINDOWS_BUILD=
	cmake --build $(BUILD)-asan -j $(JOBS)
	scripts/ctest-rerun.sh $(BUILD)-asan --output-on-failure -j 2 --timeout 600

# The Windows programs (the window's icon drawn by the Linux build) and their tests under Wine,
# the tests labelled "wine". The first run on a machine builds Qt for Windows.
test-windows: deps
	$(MAKE) test-wine

test-wine:
	cmake -S . -B $(BUILD)-asan -DVESK_CORE_ONLY=OFF -DVESK_SANITIZE=ON -DVESK_WERROR=$(WERROR) \
	    -DCMAKE_BUILD_TYPE=Debug -DVESK_WINDOWS_BUILD=$(WINDOWS_BUILD)
	cmake --build $(BUILD)-asan -j $(JOBS)
	scripts/build-windows.sh $(BUILD)-asan
	scripts/ctest-rerun.sh $(BUILD)-asan --output-on-failure -j 2 --timeout 600 -L wine

# Only the two programs the demo runs are built.
demo: deps-demo
	cmake -S . -B $(BUILD) -DVESK_WERROR=$(WERROR) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target vesk qzsim
	scripts/demo.sh $(BUILD)

fuzz: deps
	scripts/fuzz.sh $(BUILD)-fuzz

bench: deps build
	scripts/bench.sh $(BUILD)

package: deps build
	cd $(BUILD) && cpack -G DEB

windows: deps
	scripts/build-windows.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-fuzz $(WINDOWS_BUILD)
