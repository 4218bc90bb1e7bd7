#!/usr/bin/env bash
# Times sievra in each way of splitting lines against mawk and grep doing the
# same job, with wc -l over both input files as the floor (reading what
# sievra reads, once), side by side in one run, corpus by corpus.
#
# Usage: bench/peers.sh [OPTIONS] [CORPUS...]
#   CORPUS        a corpus of bench/make_corpus.py (a, b, c, d, e1m, e10m,
#                 e50m), made in bench/corpus/NAME when missing; default a
#   --build DIR   a configured build tree holding cli/sievra (default
#                 build/native); sievra is brought up to date first
#   --runs N      timed runs per tool, interleaved round by round (default 11
#                 on a, b and c, 5 on the larger ones)
#   --grep        time grep -vxFf on every corpus (by default it is left out
#                 on d and e*: its pattern set for millions of lines takes
#                 minutes and gigabytes)
#   --no-grep     leave grep out everywhere
#   --no-mawk     time no mawk (it still gives the reference output)
#   --growth      after the corpus tables, one table of time per removal
#                 line and per original line (see bench/growth.sh)
#
# Environment:
#   SIEVRA                 the sievra binary to time; nothing is built
#   SIEVRA_ARGS            options added to every run of sievra, e.g.
#                          --threads=1
#   SIEVRA_BASELINE        a second sievra binary (an older build, say), timed
#                          side by side in the same three modes
#   SIEVRA_BASELINE_ARGS   options added to every run of the baseline; with
#                          SIEVRA_BASELINE=same binary this compares options,
#                          e.g. SIEVRA_BASELINE_ARGS=--threads=1
#   GREP_LIMIT             seconds grep may take on the checking run before
#                          it is left out of that corpus (default 300)
#
# First every tool runs once under GNU time (peak memory; this also warms the
# page cache) with its output kept, and the outputs must agree: every sievra
# run, converted to LF lines, must equal mawk's, and all split modes must give
# the same bytes (the corpora hold no bytes that would split differently).
# Then RUNS rounds, every tool once per round, starting one tool later each
# round. The machine may be shared and noisy: only ratios of medians from one
# run mean anything, not the seconds themselves.
set -euo pipefail
export LC_ALL=C  # bytes for grep and mawk; one decimal point for awk and sort

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

die() { echo "peers.sh: $*" >&2; exit 1; }
# shellcheck source-path=SCRIPTDIR
. "$here/common.sh"

build=$root/build/native
runs=
grep_everywhere=0
grep_nowhere=0
time_mawk=1
growth=0
corpora=()
while [[ $# -gt 0 ]]; do
    case $1 in
        --build) build=${2:?--build needs a directory}; shift 2 ;;
        --build=*) build=${1#*=}; shift ;;
        --runs) runs=${2:?--runs needs a number}; shift 2 ;;
        --runs=*) runs=${1#*=}; shift ;;
        --grep) grep_everywhere=1; shift ;;
        --no-grep) grep_nowhere=1; shift ;;
        --no-mawk) time_mawk=0; shift ;;
        --growth) growth=1; shift ;;
        -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        -*) die "unknown option $1 (see --help)" ;;
        *) corpora+=("$1"); shift ;;
    esac
done
[[ ${#corpora[@]} -gt 0 ]] || corpora=(a)
[[ -z $runs || $runs =~ ^[1-9][0-9]*$ ]] || die "--runs wants a positive number, not '$runs'"

"$root/scripts/install-deps.sh" bench >&2

find_sievra "$build" native
baseline=${SIEVRA_BASELINE:-}
[[ -z $baseline || -x $baseline ]] || die "SIEVRA_BASELINE: no program at $baseline"
read -ra sievra_args <<<"${SIEVRA_ARGS:-}"
read -ra baseline_args <<<"${SIEVRA_BASELINE_ARGS:-}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

modes=(--single-byte --double-byte --code-page=936)

# One tool: kind[i] says what runs, mode[i] the split mode of a sievra.
# run_tool I [PREFIX...] runs tool I on the corpus in $dir with PREFIX before
# the command (GNU time for the checking run); the caller redirects output.
run_tool() {
    local i=$1
    shift
    case ${kind[$i]} in
        sievra) "$@" "$sievra" "${mode[$i]}" "${sievra_args[@]}" "$dir/original.txt" "$dir/removal.txt" ;;
        baseline) "$@" "$baseline" "${mode[$i]}" "${baseline_args[@]}" "$dir/original.txt" "$dir/removal.txt" ;;
        mawk) "$@" mawk 'NR==FNR{a[$0];next} !($0 in a)' "$dir/removal-lf.txt" "$dir/original-lf.txt" ;;
        grep) "$@" grep -vxFf "$dir/removal-lf.txt" "$dir/original-lf.txt" ;;
        wc) "$@" wc -l "$dir/original.txt" "$dir/removal.txt" ;;
    esac
}

# GNU grep given /dev/null as output stops at the first line it would print,
# so grep always writes a file.
run_quiet() {
    if [[ ${kind[$1]} = grep ]]; then
        run_tool "$1" >"$scratch/grep.timed"
    else
        run_tool "$1" >/dev/null
    fi
}

# sievra writes CR LF and leaves the original's last line without a break;
# mawk and grep write LF after every line.
to_lf() {
    sed 's/\r$//' "$1" >"$2"
    if [[ -s $2 && $(tail -c 1 "$2" | wc -l) -eq 0 ]]; then echo >>"$2"; fi
}

# The median over rounds of tool A's time over tool B's in the same round.
paired_ratio() { per_round_ratio "${seconds[$1]}" "${seconds[$2]}"; }

growth_rows=()

for name in "${corpora[@]}"; do
    dir=$here/corpus/$name
    if [[ ! -f $dir/original.txt || ! -f $dir/removal.txt ||
          ! -f $dir/original-lf.txt || ! -f $dir/removal-lf.txt ]]; then
        echo "Making corpus $name in $dir" >&2
        python3 "$here/make_corpus.py" --corpus "$name" "$dir"
    fi
    large=0
    [[ $name = d || $name = e* ]] && large=1
    corpus_runs=${runs:-$([[ $large = 1 ]] && echo 5 || echo 11)}

    kind=() mode=() names=()
    for m in "${modes[@]}"; do
        kind+=(sievra) mode+=("$m") names+=("sievra $m${SIEVRA_ARGS:+ $SIEVRA_ARGS}")
    done
    if [[ -n $baseline ]]; then
        for m in "${modes[@]}"; do
            kind+=(baseline) mode+=("$m") names+=("baseline $m${SIEVRA_BASELINE_ARGS:+ $SIEVRA_BASELINE_ARGS}")
        done
    fi
    kind+=(mawk) mode+=(-) names+=("mawk")
    if [[ $grep_nowhere = 0 && ($large = 0 || $grep_everywhere = 1) ]]; then
        kind+=(grep) mode+=(-) names+=("grep -vxFf")
    fi
    kind+=(wc) mode+=(-) names+=("wc -l (both files)")

    # --- Check, with peak memory: each tool once under GNU time. --------------
    echo "== corpus $name: checking the outputs" >&2
    declare -a peak_kib=()
    skipped=()
    for i in "${!kind[@]}"; do
        out=$scratch/$i.out
        status=0
        if [[ ${kind[$i]} = grep ]]; then
            run_tool "$i" timeout "${GREP_LIMIT:-300}" /usr/bin/time -f %M -o "$scratch/peak" >"$out" || status=$?
            if [[ $status = 124 ]]; then
                skipped+=("grep -vxFf: left out, it took over ${GREP_LIMIT:-300} s")
                peak_kib[$i]=
                continue
            fi
            [[ $status -le 1 ]] || die "grep failed on corpus $name (status $status)"
        else
            run_tool "$i" /usr/bin/time -f %M -o "$scratch/peak" >"$out" || status=$?
            [[ $status = 0 ]] || die "${names[$i]} failed on corpus $name (status $status)"
        fi
        peak_kib[$i]=$(tail -n 1 "$scratch/peak")
    done
    mismatch() {
        trap - EXIT  # keep the outputs for a look
        cmp "$1" "$2" >&2 || true
        die "MISMATCH on corpus $name: $3 (outputs kept in $scratch)"
    }
    reference=
    for i in "${!kind[@]}"; do [[ ${kind[$i]} = mawk ]] && reference=$scratch/$i.out; done
    first_sievra=
    for i in "${!kind[@]}"; do
        case ${kind[$i]} in
            sievra|baseline)
                if [[ -z $first_sievra ]]; then
                    first_sievra=$i
                    to_lf "$scratch/$i.out" "$scratch/lf.out"
                    cmp -s "$scratch/lf.out" "$reference" ||
                        mismatch "$scratch/lf.out" "$reference" "${names[$i]} (made LF) differs from mawk"
                else
                    cmp -s "$scratch/$i.out" "$scratch/$first_sievra.out" ||
                        mismatch "$scratch/$i.out" "$scratch/$first_sievra.out" "${names[$i]} differs from ${names[$first_sievra]}"
                fi ;;
            grep)
                [[ -z ${peak_kib[$i]} ]] || cmp -s "$scratch/$i.out" "$reference" ||
                    mismatch "$scratch/$i.out" "$reference" "grep differs from mawk" ;;
        esac
    done
    original_lines=$(wc -l <"$dir/original-lf.txt")
    removal_lines=$(wc -l <"$dir/removal-lf.txt")
    kept=$(wc -l <"$reference")
    echo "Outputs agree: $kept of $original_lines lines kept." >&2
    rm -f "$scratch"/*.out

    # Tools left out after the check are dropped; mawk only if asked.
    timed=()
    for i in "${!kind[@]}"; do
        [[ ${kind[$i]} = grep && -z ${peak_kib[$i]} ]] && continue
        [[ ${kind[$i]} = mawk && $time_mawk = 0 ]] && continue
        timed+=("$i")
    done

    # --- Times: RUNS rounds, each tool once per round, the start rotating. ----
    echo "== corpus $name: $corpus_runs rounds" >&2
    declare -a seconds=()
    for ((round = 0; round < corpus_runs; round++)); do
        count=${#timed[@]}
        for ((k = 0; k < count; k++)); do
            i=${timed[$(((k + round) % count))]}
            start=$EPOCHREALTIME
            status=0
            run_quiet "$i" || status=$?
            end=$EPOCHREALTIME
            [[ $status = 0 || ($status = 1 && ${kind[$i]} = grep) ]] ||
                die "${names[$i]} failed on corpus $name in round $round (status $status)"
            seconds[$i]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }') "
        done
    done

    declare -a med=() low=() high=()
    mawk_i= wc_i= single_i= double_i= cp936_i=
    declare -A base_of=()
    for i in "${timed[@]}"; do
        med[$i]=$(median <<<"${seconds[$i]}")
        low[$i]=$(tr ' ' '\n' <<<"${seconds[$i]}" | grep . | sort -g | head -n 1)
        high[$i]=$(tr ' ' '\n' <<<"${seconds[$i]}" | grep . | sort -g | tail -n 1)
        case ${kind[$i]}:${mode[$i]} in
            mawk:*) mawk_i=$i ;;
            wc:*) wc_i=$i ;;
            sievra:--single-byte) single_i=$i ;;
            sievra:--double-byte) double_i=$i ;;
            sievra:--code-page=936) cp936_i=$i ;;
            baseline:*) base_of[${mode[$i]}]=$i ;;
        esac
    done

    mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
    printf '\n### Corpus %s: %s original lines, %s removal lines, %s kept\n\n' \
        "$name" "$original_lines" "$removal_lines" "$kept"
    printf '%s: original %s MB, removal %s MB (CR LF). Medians of %d interleaved runs.\n\n' \
        "$name" "$(awk -v b="$(stat -c %s "$dir/original.txt")" 'BEGIN { printf "%.1f", b / 1e6 }')" \
        "$(awk -v b="$(stat -c %s "$dir/removal.txt")" 'BEGIN { printf "%.1f", b / 1e6 }')" "$corpus_runs"
    printf '| tool | median s | peak MiB | mawk/tool | tool/wc | min-max s |\n'
    printf '|---|---:|---:|---:|---:|---:|\n'
    for i in "${timed[@]}"; do
        awk -v name="${names[$i]}" -v t="${med[$i]}" -v kib="${peak_kib[$i]}" \
            -v mawk="${mawk_i:+${med[$mawk_i]}}" -v wc="${med[$wc_i]}" -v lo="${low[$i]}" -v hi="${high[$i]}" \
            'BEGIN { printf "| %s | %.3f | %.1f | %s | %.2f | %.3f-%.3f |\n", name, t, kib / 1024,
                     (mawk == "" ? "-" : sprintf("%.2f", mawk / t)), t / wc, lo, hi }'
    done
    echo
    printf -- '- double-byte/single-byte: %s (median of per-round ratios %s)\n' \
        "$(ratio "${med[$double_i]}" "${med[$single_i]}")" "$(paired_ratio "$double_i" "$single_i")"
    printf -- '- code-page=936/single-byte: %s (median of per-round ratios %s)\n' \
        "$(ratio "${med[$cp936_i]}" "${med[$single_i]}")" "$(paired_ratio "$cp936_i" "$single_i")"
    if [[ -n $baseline ]]; then
        for i in "$single_i" "$double_i" "$cp936_i"; do
            b=${base_of[${mode[$i]}]}
            printf -- '- sievra/baseline %s: %s (median of per-round ratios %s)\n' "${mode[$i]}" \
                "$(ratio "${med[$i]}" "${med[$b]}")" "$(paired_ratio "$i" "$b")"
        done
    fi
    for note in "${skipped[@]}"; do printf -- '- %s\n' "$note"; done

    if [[ $growth = 1 ]]; then
        for i in "${timed[@]}"; do
            [[ ${kind[$i]} = grep ]] && continue
            growth_rows+=("$name|${names[$i]}|$removal_lines|$original_lines|${med[$i]}|${peak_kib[$i]}")
        done
    fi
done

if [[ $growth = 1 ]]; then
    # ns per line: a tool's median time spread over the removal lines, then
    # over the original lines; bytes of peak memory per removal line. The
    # growth corpora share their original, so between two of them the change
    # in time over the change in removal lines is the cost of one more
    # removal line ("ns/added line", against the tool's row in the growth
    # corpus before).
    printf '\n### Growth: time and memory against the removal list\n\n'
    printf '| corpus | tool | removal lines | original lines | median s | ns/removal line | ns/original line | ns/added line | peak MiB | peak B/removal line |\n'
    printf '|---|---|---:|---:|---:|---:|---:|---:|---:|---:|\n'
    declare -A last_lines=() last_seconds=()
    for row in "${growth_rows[@]}"; do
        IFS='|' read -r c tool r o t kib <<<"$row"
        awk -v c="$c" -v tool="$tool" -v r="$r" -v o="$o" -v t="$t" -v kib="$kib" \
            -v r0="${last_lines[$tool]:-}" -v t0="${last_seconds[$tool]:-}" \
            'BEGIN { added = (r0 == "" || r == r0) ? "-" : sprintf("%.1f", (t - t0) * 1e9 / (r - r0))
                     printf "| %s | %s | %d | %d | %.3f | %.1f | %.1f | %s | %.1f | %.1f |\n",
                     c, tool, r, o, t, t * 1e9 / r, t * 1e9 / o, added, kib / 1024, kib * 1024 / r }'
        if [[ $c = e* ]]; then last_lines[$tool]=$r last_seconds[$tool]=$t; fi
    done
fi
printf '\nThe machine is shared: read the ratios of one run, not the seconds.\n'
printf 'Output goes to /dev/null, except grep'"'"'s: GNU grep given /dev/null stops at\nthe first line it would print, so it writes a file.\n'
