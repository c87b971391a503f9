#!/usr/bin/env bash
# The panes, offscreen: click-to-shown, longest freeze and peak memory of a
# gzip reply from loopback in lines and on one line (QPlainTextEdit beside at
# 10 MiB); the repaint after editing keys in a 10 MiB single-line reply; and
# pasting 10 MiB. Targets: shown within 100 ms at 10 MiB, 1 s at 100 MiB in
# lines and 50 MiB on one line, 2 s at 256 MiB on one line; frozen under
# 50 ms; peak at most 2.5x the reply; each repaint within 16 ms; paste
# within 100 ms. With the panes colouring XML, against the same without in
# this run: shown within 1.05x the time and +2% of the reply in memory; a
# screen of a one-line 256 MiB reply painted within 2 ms at any place once
# its colours are exact (at once, the colours are guessed), the catching up
# never holding the window past a frame; a keystroke in a 10 MiB request
# painted within 8 ms. $1 is the build dir.
set -euo pipefail
BUILD="$(cd "${1:-build}" && pwd)"
cmake --build "$BUILD" --target memo_bench >/dev/null
BENCH="$BUILD/bench/memo_bench"
export QT_QPA_PLATFORM=offscreen
quiet() { "$@" 2> >(grep -v XDG_RUNTIME_DIR >&2); }

for shape in lines oneline; do
  quiet "$BENCH" shown "$shape" 10
  quiet "$BENCH" shown "$shape" 10 xml
  quiet "$BENCH" shown "$shape" 10 qpte
done
quiet "$BENCH" shown lines 100
quiet "$BENCH" shown oneline 50
for shape in lines oneline; do
  quiet "$BENCH" shown "$shape" 256
  quiet "$BENCH" shown "$shape" 256 xml
done
quiet "$BENCH" scroll 256
quiet "$BENCH" scroll 256 xml
quiet "$BENCH" keystroke
quiet "$BENCH" keystroke xml
quiet "$BENCH" edit
quiet "$BENCH" edit qpte
quiet "$BENCH" paste
quiet "$BENCH" paste qpte
