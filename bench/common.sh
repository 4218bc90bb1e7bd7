# shellcheck shell=bash
# What the benchmark scripts share; sourced by them once `die` is defined.

# find_sievra BUILD PRESET: sets `sievra` to $SIEVRA as it is, or to the
# sievra of the build tree BUILD (made with `cmake --preset PRESET`),
# brought up to date first.
find_sievra() {
    if [[ -n ${SIEVRA:-} ]]; then
        sievra=$SIEVRA
    else
        [[ -f $1/CMakeCache.txt ]] || die "$1 is not a configured build tree (try: cmake --preset $2)"
        cmake --build "$1" --target sievra >&2
        sievra=$1/cli/sievra
    fi
    [[ -x $sievra ]] || die "no sievra at $sievra"
}

# The median of the numbers on standard input, one or more to a line.
median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# ratio A B: A over B, to three decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# per_round_ratio "A_SECONDS" "B_SECONDS": the median over rounds of A's
# time over B's in the same round, each list one time a round.
per_round_ratio() {
    local times_a times_b j
    read -ra times_a <<<"$1"
    read -ra times_b <<<"$2"
    for j in "${!times_a[@]}"; do awk -v x="${times_a[$j]}" -v y="${times_b[$j]}" 'BEGIN { printf "%.6f\n", x / y }'; done |
        median | awk '{ printf "%.3f", $1 }'
}

# timing_row LABEL "SECONDS" PEAK_KIB: a command's row of a table with the
# columns | command | median s | min-max s | peak MiB |.
timing_row() {
    local sorted
    sorted=$(tr ' ' '\n' <<<"$2" | grep . | sort -g)
    awk -v label="$1" -v t="$(median <<<"$2")" -v lo="$(head -n 1 <<<"$sorted")" \
        -v hi="$(tail -n 1 <<<"$sorted")" -v kib="$3" \
        'BEGIN { printf "| %s | %.3f | %.3f-%.3f | %.1f |\n", label, t, lo, hi, kib / 1024 }'
}
