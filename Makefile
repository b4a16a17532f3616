# make demo  - render the example audio (and editor pictures) with our host
# make test  - build both configurations and run every test
# make dist  - the modules and the host in dist/
# make bench - the benchmarks, both builds
# make faces - redraw the editor bitmaps from their sources
# make plant-faults - plant the faults of tools/faults/*.tsv one by one and
#   show those no test catches (a developer's check, not part of make test;
#   FAULTS_FLAGS passes options, e.g. FAULTS_FLAGS='--preset native')
JOBS ?= 2
CTEST_FLAGS ?= --output-on-failure -j$(JOBS)

.PHONY: all setup windows native native-tsan dist test demo bench faces plant-faults clean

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

dist: windows

test: windows native native-tsan
	ctest --test-dir build/native $(CTEST_FLAGS)
	ctest --test-dir build/native-tsan -L concurrency $(CTEST_FLAGS) --no-tests=ignore
	ctest --test-dir build/windows $(CTEST_FLAGS)

demo: windows native
	@sh tools/demo

bench: windows native
	@sh tools/bench

# Redraw the editor bitmaps from their drawing code (tools/facegen).
faces:
	@sh tools/make-faces

plant-faults: setup
	@python3 tools/plant-faults --jobs $(JOBS) $(FAULTS_FLAGS)

clean:
	rm -rf build dist demo
