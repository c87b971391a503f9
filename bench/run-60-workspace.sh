#!/usr/bin/env bash
# The workspace: 10,000 requests in 100 folders listed and filtered per
# keystroke, 10,000 data rows streamed into a request with the memory they
# hold, and the HTML report of 10,000 rows (4 KiB replies, then 64 KiB, the
# most a report shows). $1 is the build dir.
set -euo pipefail
BUILD="${1:-build}"
cmake --build "$BUILD" --target workspace_bench >/dev/null
DIR="$(mktemp -d /tmp/tessavo-workspace-bench-XXXXXX)"
trap 'rm -rf "$DIR"' EXIT
mkdir "$DIR/list" "$DIR/rows" "$DIR/html"
"$BUILD/bench/workspace_bench" list "$DIR/list"
"$BUILD/bench/workspace_bench" rows "$DIR/rows"
"$BUILD/bench/workspace_bench" html "$DIR/html" 4096
"$BUILD/bench/workspace_bench" html "$DIR/html" 65536
