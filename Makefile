# Entry points for a new machine: `make run` and `make test`.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local

.PHONY: deps configure build test run bench fuzz check-asan soak screenshot install package package-check clean

deps:
	@scripts/deps.sh

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

run: build
	@scripts/run.sh $(BUILD)

bench: build
	@scripts/bench.sh $(BUILD)

fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/fuzz.sh

check-asan: deps
	@scripts/check-asan.sh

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
	rm -rf build build-fuzz build-asan
