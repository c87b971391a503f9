#!/usr/bin/env bash
# The panes' XML lexer without a display: throughput, the checkpoints of a
# 256 MiB one-line reply, one screen's spans at any place, a keystroke in a
# 10 MiB request and the tag matching. $1 is the build dir.
set -euo pipefail
BUILD="${1:-build}"
cmake --build "$BUILD" --target xml_lex_bench >/dev/null
"$BUILD/bench/xml_lex_bench" --benchmark_counters_tabular=true
