# Entry points for a new machine: `make run` and `make test`.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release
FUZZ_SECONDS ?= 60

.PHONY: deps configure build test run run-tls bench fuzz check-asan soak screenshot clean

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

run-tls: build
	@scripts/run.sh $(BUILD) --tls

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

clean:
	rm -rf build build-fuzz build-asan
