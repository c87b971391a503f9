# Entry points for a new machine: `make run` and `make test`.
SHELL := /bin/bash
BUILD ?= build
FUZZ_BUILD ?= build-fuzz
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local

# The package check runs once per package list: its stamp in $(BUILD) is
# named by a hash of the list, so a package added later is still installed.
DEPS_STAMP := $(BUILD)/.deps-$(shell scripts/deps.sh --list | sha256sum | cut -c1-16)

.PHONY: deps configure build test run run-tls bench fuzz check-asan torture soak screenshot install package package-check clean

deps:
	@scripts/deps.sh
	@mkdir -p $(BUILD) && rm -f $(BUILD)/.deps-* && touch $(DEPS_STAMP)

$(DEPS_STAMP):
	@scripts/deps.sh
	@mkdir -p $(BUILD) && rm -f $(BUILD)/.deps-* && touch $@

configure: $(DEPS_STAMP)
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

run: build
	@scripts/run.sh $(BUILD)

run-tls: build
	@scripts/run.sh $(BUILD) --tls

bench: build
	@scripts/bench.sh $(BUILD)

fuzz: $(DEPS_STAMP)
	@FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_BUILD=$(FUZZ_BUILD) JOBS=$(JOBS) scripts/fuzz.sh

check-asan: $(DEPS_STAMP)
	@ASAN_BUILD=$(ASAN_BUILD) JOBS=$(JOBS) scripts/check-asan.sh

# Allocation-failure torture in the sanitizer build (build-asan).
torture: $(DEPS_STAMP)
	@ASAN_BUILD=$(ASAN_BUILD) JOBS=$(JOBS) ASAN_TARGETS=tessavo-torture ASAN_RUN=tests/tessavo-torture scripts/check-asan.sh

soak: build
	@scripts/soak.sh $(BUILD)

screenshot: build
	@scripts/screenshot.sh $(BUILD)

install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

package: build
	@rm -f $(BUILD)/tessavo-xml-test_*.deb
	@cd $(BUILD) && cpack -G DEB

package-check: package
	@packaging/check-package.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(ASAN_BUILD)
