#!/usr/bin/env bash
# Runs one benchmark once in each of RUNS fresh processes (default 7) and
# prints every time and the median, in ms: what an operator's first action
# after start-up costs. Usage:
#   scripts/cold-bench.sh build/bench/pixelmap_bench BM_LoadFromBytes/iterations:1 [RUNS]
# Pin it with `taskset -c N scripts/cold-bench.sh …` on a busy machine.
set -euo pipefail
program=$1 name=$2 runs=${3:-7}
times=()
for ((i = 0; i < runs; i++)); do
    t=$("$program" --benchmark_filter="^${name}\$" --benchmark_format=csv --benchmark_time_unit=ms 2>/dev/null |
        awk -F, -v n="\"$name\"" '$1 == n { print $3 }')
    [[ -n $t ]] || { echo "$name: no result" >&2; exit 1; }
    times+=("$t")
done
sorted=$(printf '%s\n' "${times[@]}" | sort -g)
median=$(printf '%s\n' "$sorted" | awk -v n="$runs" 'NR == int((n + 1) / 2)')
printf '%s cold: %s ms (runs: %s)\n' "$name" "$median" "$(echo $sorted)"
