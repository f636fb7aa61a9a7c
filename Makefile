# The README's commands. Everything below installs what it needs first.
BUILD   ?= build
JOBS    ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_BUILD_UI=ON -DKESTREL_SANITIZE=OFF

.PHONY: all deps test-deps build demo test fuzz install doublecmd windows clean bench

all: build

deps:
	@bash scripts/install-deps.sh

# What the tests take from outside the work tree, in the cache; `make test`
# makes it first by itself.
test-deps: deps
	@bash scripts/prepare-tests.sh

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

demo: build
	@bash scripts/demo.sh $(BUILD)

test: build
	@bash scripts/run-tests.sh $(BUILD) $(JOBS)

# Each libFuzzer target for FUZZ_SECONDS (default 60), in build-fuzz/.
fuzz: deps
	@FUZZ_SECONDS=$(or $(FUZZ_SECONDS),60) bash scripts/fuzz.sh

# Kestrel against curl and lftp on a local vsftpd (needs root); BENCH_QUICK=1
# for a smoke run. Never part of `make test`.
bench: deps
	@bash bench/run.sh $(BUILD)

# The Windows x64 plugin and command-line host, cross-built into build-win/
# (the toolchain, Wine and the cached dependency prefix come first).
windows:
	@bash scripts/windows/build.sh build-win $(JOBS)

doublecmd: build
	@bash scripts/doublecmd/run.sh $(BUILD)

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX),)

clean:
	rm -rf $(BUILD)
