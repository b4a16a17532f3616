# make demo  - render the example audio (and editor pictures) with our host
# make test  - build both configurations and run every test
# make dist  - the modules and the host in dist/
# make bench - the benchmarks: optimised native build and Windows build
# make validate - plughost validate on the three modules
# make faces - redraw the editor bitmaps from their sources
# make plant-faults - plant the faults of tools/faults/*.tsv one by one and
#   show those no test catches (a developer's check, not part of make test;
#   FAULTS_FLAGS passes options, e.g. FAULTS_FLAGS='--preset native')
# Parallel build jobs: every core of this machine unless given.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Progress and results only: no "Entering/Leaving directory" lines from the
# makes that CMake runs.
MAKEFLAGS += --no-print-directory
CTEST_FLAGS ?= --output-on-failure -j$(JOBS)

.PHONY: all setup windows native native-tsan dist test demo bench faces plant-faults clean validate

all: dist

setup:
	@sh tools/setup

windows: setup
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j$(JOBS)

native: setup
	cmake --preset native >/dev/null
	cmake --build --preset native -j$(JOBS)

native-tsan: setup
	cmake --preset native-tsan >/dev/null
	cmake --build --preset native-tsan -j$(JOBS)

# The processing calls under the real-time sanitizer (clang 22): only the
# tests labelled "realtime" are built there.
.PHONY: native-rtsan
native-rtsan: setup
	cmake --preset native-rtsan >/dev/null
	cmake --build --preset native-rtsan -j$(JOBS)

# The native benchmarks, optimised and without sanitizers (make bench).
.PHONY: native-bench
native-bench: setup
	cmake --preset native-bench >/dev/null
	cmake --build --preset native-bench -j$(JOBS)

dist: windows

test: windows native native-tsan native-rtsan
	ctest --test-dir build/native $(CTEST_FLAGS)
	ctest --test-dir build/native-tsan -L concurrency $(CTEST_FLAGS) --no-tests=ignore
	ctest --test-dir build/native-rtsan -L realtime $(CTEST_FLAGS)
	ctest --test-dir build/windows $(CTEST_FLAGS)

# The demo builds only what it runs (the target demo_programs of both
# builds): the modules, the host and the demo's source generators.
.PHONY: demo-programs
demo-programs: setup
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j$(JOBS) --target demo_programs
	cmake --preset native >/dev/null
	cmake --build --preset native -j$(JOBS) --target demo_programs

demo: demo-programs
	@sh tools/demo

bench: windows native-bench
	@sh tools/bench

# Editors on a virtual display, in a Wine prefix of their own.
validate: windows
	WINEPREFIX=$(CURDIR)/build/windows/wine-validate tools/wine-gui-run dist/plughost.exe validate \
		dist/ducker.dll dist/widener.dll dist/spatializer.dll

# Redraw the editor bitmaps from their drawing code (tools/facegen).
faces:
	@sh tools/make-faces

plant-faults: setup
	@python3 tools/plant-faults --jobs $(JOBS) $(FAULTS_FLAGS)

clean:
	rm -rf build dist demo
