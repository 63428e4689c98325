#!/bin/bash
# Side-by-side measurements of qarn-expand: best of three wall-clock times and
# the peak resident memory (/usr/bin/time -v) of each build on each input.
#
#   scripts/measure_pipeline.sh OUT_DIR BUILD_DIR...
#
# Generates the inputs in OUT_DIR (scripts/gen_workload.py): a 90,000-entry
# symbol list, its expansion printed by the first build (a large file without
# invocations), 19,000 items under TypeFoldable, 10,000 small structs, and the
# whole workload; then prints one line per build and input.
set -euo pipefail
out=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
gen() { [ -s "$out/$1.src" ] || python3 "$here/gen_workload.py" "$2" "${3:-}" > "$out/$1.src"; }
gen symbols_90k symbols 90000
gen type_foldable_19k type_foldable 19000
gen small_structs_10k small_structs 10000
gen workload workload 1
[ -s "$out/no_invocations.src" ] || "$1/host/qarn-expand" "$out/symbols_90k.src" > "$out/no_invocations.src"

measure() {  # build input
  local best="" rss=0
  for _ in 1 2 3; do
    /usr/bin/time -v "$1/host/qarn-expand" "$2" > /dev/null 2> "$out/time.txt" || true
    local t r
    t=$(awk '/Elapsed \(wall/ {print $NF}' "$out/time.txt" | awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }')
    r=$(awk '/Maximum resident/ {print $NF}' "$out/time.txt")
    best=$(python3 -c "print(min(float('${best:-inf}'), $t))")
    rss=$(( r > rss ? r : rss ))
  done
  local size
  size=$(stat -c %s "$2")
  printf '%-40s %-24s %8.2f s %8d MB %8.1f x input\n' "$1" "$(basename "$2")" "$best" $((rss / 1024)) \
    "$(python3 -c "print($rss * 1024 / $size)")"
}

for input in no_invocations symbols_90k type_foldable_19k small_structs_10k workload; do
  for build in "$@"; do measure "$build" "$out/$input.src"; done
done
