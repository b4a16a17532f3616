# make demo  - render the example audio (and editor pictures) with our host
# make test  - build both configurations and run every test
# make dist  - the modules and the host in dist/
# make bench - the benchmarks: optimised native build and Windows build
#   (BENCH_BASE=REV also times the modules of commit REV in the same run)
# make validate - plughost validate on the three modules
# make install-lv2 - the LV2 bundles of dist/lv2 into ~/.lv2 (or LV2_INSTALL_DIR)
# make install-pipewire - the LV2 bundles and the virtual sinks' configurations
#   (dist/pipewire) into the user's PipeWire folder; make uninstall-pipewire
#   removes exactly what it installed
# make faces - redraw the editor bitmaps from their sources
# make plant-faults - plant the faults of tools/faults/*.tsv one by one and
#   show those no test catches (a developer's check, not part of make test;
#   FAULTS_FLAGS passes options, e.g. FAULTS_FLAGS='--preset native')
# make generate-faults - write faults by rule (tools/generate-faults) and
#   plant them the same way; slow, not part of make test. GENERATE_FLAGS
#   passes options, e.g. GENERATE_FLAGS='framework --seed 2 --per-file 3'
# Parallel build jobs: every core of this machine unless given.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Progress and results only: no "Entering/Leaving directory" lines from the
# makes that CMake runs.
MAKEFLAGS += --no-print-directory
CTEST_FLAGS ?= --output-on-failure -j$(JOBS)

.PHONY: all setup windows native native-tsan dist test demo bench faces plant-faults generate-faults clean validate
.PHONY: native-lv2 install-lv2 install-pipewire uninstall-pipewire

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

# The effects as LV2 plug-ins for Linux hosts (dist/lv2), optimised, with
# their tests (label "lv2") and our lilv host, lv2render.
native-lv2: setup
	cmake --preset native-lv2 >/dev/null
	cmake --build --preset native-lv2 -j$(JOBS)

dist: windows native-lv2

# The LV2 bundles into the user's LV2 folder, or into LV2_INSTALL_DIR.
LV2_INSTALL_DIR ?= $(HOME)/.lv2
install-lv2: native-lv2
	mkdir -p "$(LV2_INSTALL_DIR)"
	for bundle in dist/lv2/*.lv2; do \
	  rm -rf "$(LV2_INSTALL_DIR)/$$(basename "$$bundle")" && \
	  cp -R "$$bundle" "$(LV2_INSTALL_DIR)/" || exit 1; \
	done
	@echo "install-lv2: ducker.lv2, widener.lv2, widener_mono.lv2 and spatializer.lv2 are in $(LV2_INSTALL_DIR)"

# The effects as virtual sinks of the user's PipeWire (tools/install-pipewire
# keeps a list of what it installed; uninstall removes exactly that).
PIPEWIRE_INSTALL_DIR ?= $(or $(XDG_CONFIG_HOME),$(HOME)/.config)/pipewire
install-pipewire: native-lv2
	@LV2_INSTALL_DIR="$(LV2_INSTALL_DIR)" PIPEWIRE_INSTALL_DIR="$(PIPEWIRE_INSTALL_DIR)" \
	  sh tools/install-pipewire install

uninstall-pipewire:
	@PIPEWIRE_INSTALL_DIR="$(PIPEWIRE_INSTALL_DIR)" sh tools/install-pipewire uninstall

# The Windows suite compares the LV2 plug-ins with the DLLs, so the
# native-lv2 build comes first.
test: native-lv2 windows native native-tsan native-rtsan
	ctest --test-dir build/native $(CTEST_FLAGS)
	ctest --test-dir build/native-tsan -L concurrency $(CTEST_FLAGS) --no-tests=ignore
	ctest --test-dir build/native-rtsan -L realtime $(CTEST_FLAGS)
	ctest --test-dir build/native-lv2 -L lv2 $(CTEST_FLAGS)
	ctest --test-dir build/windows $(CTEST_FLAGS)

# The demo builds only what it runs (the target demo_programs of both
# builds): the modules, the host and the demo's source generators.
.PHONY: demo-programs
demo-programs: setup
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j$(JOBS) --target demo_programs
	cmake --preset native >/dev/null
	cmake --build --preset native -j$(JOBS) --target demo_programs
	cmake --preset native-lv2 >/dev/null
	cmake --build --preset native-lv2 -j$(JOBS) --target lv2_dist lv2render

demo: demo-programs
	@sh tools/demo/render

bench: windows native-bench native-lv2
	@BENCH_BASE='$(BENCH_BASE)' JOBS='$(JOBS)' sh tools/bench

# Editors on a virtual display, in a Wine prefix of their own.
validate: windows
	WINEPREFIX=$(CURDIR)/build/windows/wine-validate tools/wine-gui-run dist/plughost.exe validate \
		dist/ducker.dll dist/widener.dll dist/spatializer.dll

# Redraw the editor bitmaps from their drawing code (tools/facegen).
faces:
	@sh tools/make-faces

plant-faults: setup
	@python3 tools/plant-faults --jobs $(JOBS) $(FAULTS_FLAGS)

# Each fault's outcome is appended to build/faults/results.txt;
# tools/generate-faults --report build/faults/results.txt sums them up.
generate-faults: setup
	@python3 tools/generate-faults --run --jobs $(JOBS) --results build/faults/results.txt $(GENERATE_FLAGS)

clean:
	rm -rf build dist demo
