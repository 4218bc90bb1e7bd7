#!/usr/bin/env bash
# What dropping an original's later repeats costs: sievra -u against mawk and
# sort -u doing the same job, against sievra removing a list as long as the
# original, and on one thread against two, side by side in one run.
#
# Usage: bench/unique.sh [OPTIONS] [CORPUS...]
#   CORPUS        a corpus of bench/make_corpus.py, made in bench/corpus/NAME
#                 when missing; default m (10,000,000 addresses, 7,000,000 of
#                 them distinct, and 10,000,000 removal lines)
#   --build DIR   a configured build tree holding cli/sievra (default
#                 build/sievra, the sievra preset); sievra is brought up to
#                 date first
#   --runs N      timed runs per command, interleaved round by round
#                 (default 5)
#
# Environment:
#   SIEVRA        the sievra binary to time; nothing is built
#
# Every command reads the LF files. The pairs and what each ratio of medians
# must come to:
#   mawk '!seen[$0]++' / sievra -u                     at least 20
#   sort -u / sievra -u                                at least 3
#   sievra -u / sievra ORIGINAL REMOVAL                at most 1.3
#     (only where the removal list has as many lines as the original)
#   sievra -u --threads=1 / sievra -u --threads=2      at least 1.5
# and the peak memory of each sievra -u at most the bytes of the original's
# distinct lines (without their breaks) plus 24 bytes per distinct line. Those
# two figures are counted once by mawk and kept next to the corpus, in
# original-lf.distinct.
#
# First every command runs once under GNU time (peak memory; this also warms
# the page cache) with its output kept, and the outputs must agree: sievra -u
# gives mawk's bytes, sievra -u sorted gives sort -u's, and one thread and two
# give the same bytes. Then RUNS rounds, every command once per round,
# starting one command later each round. The machine may be shared and noisy:
# only ratios of medians from one run mean anything, not the seconds
# themselves.
set -euo pipefail
export LC_ALL=C  # bytes for mawk and sort; one decimal point for awk

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

die() { echo "unique.sh: $*" >&2; exit 1; }
# shellcheck source-path=SCRIPTDIR
. "$here/common.sh"

build=$root/build/sievra
runs=5
corpora=()
while [[ $# -gt 0 ]]; do
    case $1 in
        --build) build=${2:?--build needs a directory}; shift 2 ;;
        --build=*) build=${1#*=}; shift ;;
        --runs) runs=${2:?--runs needs a number}; shift 2 ;;
        --runs=*) runs=${1#*=}; shift ;;
        -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        -*) die "unknown option $1 (see --help)" ;;
        *) corpora+=("$1"); shift ;;
    esac
done
[[ ${#corpora[@]} -gt 0 ]] || corpora=(m)
[[ $runs =~ ^[1-9][0-9]*$ ]] || die "--runs wants a positive number, not '$runs'"
command -v mawk >/dev/null || die "mawk is needed (scripts/install-deps.sh bench)"
[[ -x /usr/bin/time ]] || die "GNU time (/usr/bin/time) is needed for peak memory"

find_sievra "$build" sievra

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Before the corpus and the slow peers: does this sievra take -u at all?
status=0
printf 'a\nb\na\n' | "$sievra" -u - >"$scratch/probe" 2>"$scratch/probe.err" || status=$?
if [[ $status != 0 || $(cat "$scratch/probe") != $'a\nb' ]]; then
    message=$(head -n 1 "$scratch/probe.err")
    die "$sievra does not take -u (--unique): on a, b, a it gave status $status${message:+ ($message)}"
fi


# The commands, by key: run_command KEY [PREFIX...] runs one on the corpus in
# $dir with PREFIX before it (GNU time for the checking run); the caller
# redirects its output.
keys=(u u1 u2 removal mawk sort)
declare -A label=(
    [u]="sievra -u"
    [u1]="sievra -u --threads=1"
    [u2]="sievra -u --threads=2"
    [removal]="sievra ORIGINAL REMOVAL"
    [mawk]="mawk '!seen[\$0]++'"
    [sort]="sort -u"
)
run_command() {
    local key=$1 original=$dir/original-lf.txt
    shift
    case $key in
        u) "$@" "$sievra" -u "$original" ;;
        u1) "$@" "$sievra" -u --threads=1 "$original" ;;
        u2) "$@" "$sievra" -u --threads=2 "$original" ;;
        removal) "$@" "$sievra" "$original" "$dir/removal-lf.txt" ;;
        mawk) "$@" mawk '!seen[$0]++' "$original" ;;
        sort) "$@" sort -u "$original" ;;
    esac
}

summary=()

for name in "${corpora[@]}"; do
    dir=$here/corpus/$name
    for f in original.txt removal.txt original-lf.txt removal-lf.txt; do
        if [[ ! -f $dir/$f ]]; then
            echo "Making corpus $name in $dir" >&2
            python3 "$here/make_corpus.py" --corpus "$name" "$dir"
            break
        fi
    done

    # The distinct lines and their bytes, counted again when the corpus is
    # newer than the count.
    distinct_file=$dir/original-lf.distinct
    if [[ ! -f $distinct_file || $dir/original-lf.txt -nt $distinct_file ]]; then
        echo "== corpus $name: counting the distinct lines" >&2
        mawk '!seen[$0]++ { lines++; bytes += length($0) } END { printf "%d %d\n", lines, bytes }' \
            "$dir/original-lf.txt" >"$distinct_file.tmp"
        mv "$distinct_file.tmp" "$distinct_file"
    fi
    read -r distinct_lines distinct_bytes <"$distinct_file"

    # --- Check, with peak memory: each command once under GNU time. ---------
    echo "== corpus $name: checking the outputs" >&2
    declare -A peak_kib=()
    for key in "${keys[@]}"; do
        status=0
        run_command "$key" /usr/bin/time -f %M -o "$scratch/peak" >"$scratch/$key.out" || status=$?
        [[ $status = 0 ]] || die "${label[$key]} failed on corpus $name (status $status)"
        peak_kib[$key]=$(tail -n 1 "$scratch/peak")
    done
    same() {  # same FILE1 FILE2 WHAT
        if ! cmp -s "$1" "$2"; then
            trap - EXIT  # keep the outputs for a look
            cmp "$1" "$2" >&2 || true
            die "MISMATCH on corpus $name: $3 (outputs kept in $scratch)"
        fi
    }
    same "$scratch/u.out" "$scratch/mawk.out" "sievra -u differs from mawk"
    same "$scratch/u1.out" "$scratch/u.out" "sievra -u --threads=1 differs from sievra -u"
    same "$scratch/u2.out" "$scratch/u.out" "sievra -u --threads=2 differs from sievra -u"
    sort "$scratch/u.out" >"$scratch/u.sorted"
    same "$scratch/u.sorted" "$scratch/sort.out" "sievra -u, sorted, differs from sort -u"
    kept=$(wc -l <"$scratch/mawk.out")
    [[ $kept = "$distinct_lines" ]] ||
        die "$distinct_file counts $distinct_lines distinct lines, mawk kept $kept: remove the file"
    removal_kept=$(wc -l <"$scratch/removal.out")
    original_lines=$(wc -l <"$dir/original-lf.txt")
    removal_lines=$(wc -l <"$dir/removal-lf.txt")
    echo "Outputs agree: $kept distinct lines of $original_lines." >&2
    rm -f "$scratch"/*.out "$scratch"/*.sorted

    # --- Times: RUNS rounds, each command once per round, the start rotating.
    echo "== corpus $name: $runs rounds" >&2
    declare -A seconds=()
    total=${#keys[@]}
    for ((round = 0; round < runs; round++)); do
        for ((k = 0; k < total; k++)); do
            key=${keys[$(((k + round) % total))]}
            start=$EPOCHREALTIME
            status=0
            run_command "$key" >/dev/null || status=$?
            end=$EPOCHREALTIME
            [[ $status = 0 ]] || die "${label[$key]} failed on corpus $name in round $round (status $status)"
            seconds[$key]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }') "
        done
    done

    declare -A med=()
    printf '\n### Corpus %s: %s original lines, %s distinct (%s bytes without breaks), %s removal lines\n\n' \
        "$name" "$original_lines" "$distinct_lines" "$distinct_bytes" "$removal_lines"
    printf 'Medians of %d interleaved runs on the LF files; output to /dev/null; %s processors.\n' \
        "$runs" "$(nproc)"
    printf 'sievra ORIGINAL REMOVAL keeps %s lines.\n\n' "$removal_kept"
    printf '| command | median s | min-max s | peak MiB |\n|---|---:|---:|---:|\n'
    for key in "${keys[@]}"; do
        med[$key]=$(median <<<"${seconds[$key]}")
        timing_row "${label[$key]}" "${seconds[$key]}" "${peak_kib[$key]}"
    done

    # A pair: A B and the goal for A's median over B's, at least (>=) or at
    # most (<=) so much.
    pairs=("mawk u >= 20" "sort u >= 3" "u removal <= 1.3" "u1 u2 >= 1.5")
    [[ $removal_lines = "$original_lines" ]] || pairs[2]="u removal - -"
    printf '\n| pair | ratio of medians | median of per-round ratios | goal | verdict |\n|---|---:|---:|---|---|\n'
    for p in "${pairs[@]}"; do
        read -r a b op goal <<<"$p"
        r=$(ratio "${med[$a]}" "${med[$b]}")
        per_round=$(per_round_ratio "${seconds[$a]}" "${seconds[$b]}")
        verdict=- wanted=-
        if [[ $op != - ]]; then
            wanted=$([[ $op = ">=" ]] && echo "at least $goal" || echo "at most $goal")
            verdict=$(awk -v r="$r" -v op="$op" -v g="$goal" \
                'BEGIN { print ((op == ">=") ? (r >= g) : (r <= g)) ? "met" : "MISSED" }')
            summary+=("$name: ${label[$a]} / ${label[$b]} = $r ($wanted): $verdict")
        fi
        printf '| %s / %s | %s | %.3f | %s | %s |\n' "${label[$a]}" "${label[$b]}" "$r" "$per_round" "$wanted" "$verdict"
    done
    if [[ $removal_lines != "$original_lines" ]]; then
        printf '\n(No goal for sievra -u against the removal: that list has %s lines, the original %s.)\n' \
            "$removal_lines" "$original_lines"
    fi

    # Memory: each sievra -u against the distinct lines' bytes plus 24 bytes a
    # line.
    budget=$((distinct_bytes + 24 * distinct_lines))
    printf '\n| command | peak MiB | budget MiB | bytes a distinct line beyond its own | verdict |\n|---|---:|---:|---:|---|\n'
    for key in u u1 u2; do
        peak=$((peak_kib[$key] * 1024))
        verdict=$([[ $peak -le $budget ]] && echo met || echo MISSED)
        beyond=$(awk -v p="$peak" -v b="$distinct_bytes" -v n="$distinct_lines" 'BEGIN { printf "%.1f", (p - b) / n }')
        awk -v label="${label[$key]}" -v p="$peak" -v budget="$budget" -v beyond="$beyond" -v verdict="$verdict" \
            'BEGIN { printf "| %s | %.1f | %.1f | %s | %s |\n", label, p / 1048576, budget / 1048576, beyond, verdict }'
        summary+=("$name: peak of ${label[$key]} $beyond bytes a distinct line beyond its own (at most 24): $verdict")
    done
    unset peak_kib seconds med
done

printf '\n### Goals\n\n'
for line in "${summary[@]}"; do printf -- '- %s\n' "$line"; done
printf '\nThe machine is shared: read the ratios of one run, not the seconds.\n'
