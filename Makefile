# Two commands do everything on a fresh Debian machine (as root):
#   make demo   install what is missing, build, make a sample self-extractor and extract it
#   make test   install what is missing, build, run every test
# and `make build` only installs and builds. While you work (as any user):
#   make check  build the host side and the stubs, run the unit suite

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
HOST_DIR := build/host
HOST32_DIR := build/host32
ASAN_DIR := build/asan
I686_DIR := build/i686
X64_DIR := build/x86_64
GEN_DIR := $(abspath $(HOST_DIR)/gen)

PACKAGES := cmake g++ make g++-mingw-w64-i686 g++-mingw-w64-x86-64 zlib1g-dev libgtest-dev \
            wine64 xvfb xauth zip unzip clang libclang-rt-14-dev openssl osslsigncode libdeflate-dev locales \
            p7zip-full libarchive-tools python3 icoutils time

# What the tool, its stub and the demo need, and no more: no test suite, no
# Wine, no clang (make demo, make install).
TOOL_PACKAGES := cmake g++ make g++-mingw-w64-i686 zlib1g-dev
PREFIX ?= /usr/local

FUZZ_DIR := build/fuzz
# Seconds each fuzz target runs in `make test`; run longer by hand with
# `make fuzz FUZZ_SECONDS=3600`.
FUZZ_SECONDS ?= 20

.PHONY: all build demo test check deps tool-deps tool install pe32-setup host host32 asan stubs fuzz-build fuzz bench clean

all: build

# Whether the machine's own build of a package (or its one for all
# architectures) is installed: an i386 build beside it does not count, and
# does not make the name ambiguous.
installed = dpkg-query -W -f='$${db:Status-Status} $${Architecture}\n' $(1) 2>/dev/null | \
	grep -qx "installed \($$(dpkg --print-architecture)\|all\)"

deps tool-deps:
	@installed() { $(call installed,"$$1"); }; \
	missing=""; for p in $(if $(filter tool-deps,$@),$(TOOL_PACKAGES),$(PACKAGES)); do \
	  installed $$p || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  export DEBIAN_FRONTEND=noninteractive; \
	  apt-get update -qq && apt-get install -y -qq $$missing >/dev/null; fi

# 32-bit Wine through qemu-i386, so that the tests run the product itself
# (marlupsfx.exe); see tests/e2e/pe32/setup.sh for what it changes on the
# machine. A second run only checks.
pe32-setup:
	sh tests/e2e/pe32/setup.sh $(abspath build/pe32)

host:
	cmake -S . -B $(HOST_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMARLUP_TESTS=ON >/dev/null
	cmake --build $(HOST_DIR) -j $(JOBS)

stubs: host
	cmake -S . -B $(I686_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake \
	  -DCMAKE_BUILD_TYPE=MinSizeRel -DMARLUP_GEN_DIR=$(GEN_DIR) >/dev/null
	cmake --build $(I686_DIR) -j $(JOBS)
	cmake -S . -B $(X64_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake \
	  -DCMAKE_BUILD_TYPE=MinSizeRel -DMARLUP_GEN_DIR=$(GEN_DIR) >/dev/null
	cmake --build $(X64_DIR) -j $(JOBS)

build: deps
	$(MAKE) --no-print-directory host stubs

asan: host
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DMARLUP_SANITIZE=ON \
	  -DMARLUP_BIN_DIR=$(abspath $(ASAN_DIR))/bin >/dev/null
	cmake --build $(ASAN_DIR) -j $(JOBS)
	@# The sanitized tests use the stubs of the main build.
	for f in build/bin/*.exe; do ln -sf "$$(pwd)/$$f" $(ASAN_DIR)/bin/; done

# The unit suite for i386 (-m32), with its own 32-bit marlup-sfx; run through
# qemu-i386 (needs pe32-setup: multilib, 32-bit zlib, the binfmt entry).
host32: host stubs
	cmake -S . -B $(HOST32_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i386-linux-gnu.cmake \
	  -DMARLUP_BIN_DIR=$(abspath $(HOST32_DIR))/bin >/dev/null
	cmake --build $(HOST32_DIR) --target marlup-tests marlup-sfx -j $(JOBS)
	@# The 32-bit tests use the stubs of the main build.
	for f in build/bin/*.exe; do ln -sf "$$(pwd)/$$f" $(HOST32_DIR)/bin/; done

fuzz-build: host
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=Debug -DMARLUP_FUZZ=ON \
	  -DMARLUP_BIN_DIR=$(abspath $(FUZZ_DIR))/bin >/dev/null
	cmake --build $(FUZZ_DIR) -j $(JOBS)

fuzz: fuzz-build
	sh tests/fuzz/run.sh $(FUZZ_SECONDS)

# Decoder throughput against zlib and libdeflate on the same data, as ratios,
# at -O2 and at the stub's -Os; where the stub's bytes go; extraction end to
# end against unzip and bsdtar, with peak memory.
bench: build
	cmake --build $(HOST_DIR) --target benchmarks -j $(JOBS)
	@echo "== decoder, -O2"; $(HOST_DIR)/inflate-bench-O2
	@echo "== decoder, -Os"; $(HOST_DIR)/inflate-bench-Os
	@echo "== stub size"; sh bench/stub_sizes.sh
	@echo "== extraction"; sh bench/extract_bench.sh

# Runs a command with its output kept back, shown only when it fails.
quietly = log=$$(mktemp) && { $(1) >"$$log" 2>&1 || { cat "$$log"; rm -f "$$log"; exit 1; }; } && rm -f "$$log"

# The tool and the product's stub alone, built quietly: what make demo and
# make install need.
tool: tool-deps
	@echo "Building marlup-sfx and marlupsfx.exe (output shown only on failure)"
	@# Without GoogleTest the suite is left out; a machine that has it keeps
	@# its build folder as make build configured it.
	@$(call quietly,cmake -S . -B $(HOST_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  $$($(call installed,libgtest-dev) || echo -DMARLUP_TESTS=OFF))
	@$(call quietly,cmake --build $(HOST_DIR) --target marlup-sfx generated -j $(JOBS))
	@$(call quietly,cmake -S . -B $(I686_DIR) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake \
	  -DCMAKE_BUILD_TYPE=MinSizeRel -DMARLUP_GEN_DIR=$(GEN_DIR))
	@$(call quietly,cmake --build $(I686_DIR) --target marlupsfx -j $(JOBS))

# make install PREFIX=/opt/marlup: the tool, stripped, in $(PREFIX)/bin and
# the stubs in $(PREFIX)/share/marlup-sfx (cmake --install build/host does
# the same).
install: tool
	cmake --install $(HOST_DIR) --prefix $(PREFIX)

demo: tool
	@sh tests/demo.sh

# The daily loop: the host side and the stubs built as they stand, the unit
# suite run as make test runs it (shuffled, in a temporary folder of its own).
# Installs nothing, needs no root, no Wine and no 32-bit set-up.
check: host stubs
	@sh tests/run-all.sh unit

# Every suite, phase by phase, each phase timed (installs and builds too),
# ending with one line "N passed, N failed"; see tests/run-all.sh.
test:
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) sh tests/run-all.sh --build

clean:
	rm -rf build
