#!/usr/bin/env bash
# What reading each file in its own encoding costs: sievra's default mode
# (byte-order marks, UTF-8 found by its bytes, the legacy encoding) against
# the raw byte modes on the same bytes, and UTF-16 and GBK text against the
# same text in UTF-8, side by side in one run, corpus by corpus.
#
# Usage: bench/encodings.sh [OPTIONS] [CORPUS...]
#   CORPUS        a, b, c, d (ASCII and GBK bytes) or u (Chinese text in
#                 UTF-8, UTF-16LE and GBK) of bench/make_corpus.py, made in
#                 bench/corpus/NAME when missing; default a b c d u
#   --build DIR   a configured build tree holding cli/sievra (default
#                 build/sievra, the sievra preset); sievra is brought up to
#                 date first
#   --runs N      timed runs per command, interleaved round by round
#                 (default 11 on a, b, c and u, 5 on d)
#   --one-thread  time every command a second time with --threads=1
#
# Environment:
#   SIEVRA        the sievra binary to time; nothing is built
#
# The pairs and the most each may take, as a ratio of medians:
#   a b c d   default mode / --single-byte                        1.10
#             default mode / --single-byte --crlf (the old rules)  -
#   u         default mode / --single-byte, UTF-8 files           1.15
#             UTF-16LE files / UTF-8 files, default mode          2.5
#             UTF-16LE original, UTF-8 removal / UTF-8 files       -
#             GBK original, UTF-8 removal / GBK files
#               (--encoding=gbk both)                             1.5
# (--single-byte alone splits at LF, as --single-byte --lf does.)
#
# First every command runs once under GNU time (peak memory; this also warms
# the page cache) with its output kept, and the outputs must agree: on a to d
# the default mode gives the bytes --single-byte gives, and --crlf the same
# lines; on u the UTF-16 runs' output, made UTF-8 by iconv, is the UTF-8
# run's, both GBK runs give the same bytes, and those made UTF-8 are the
# UTF-8 run's too. Then RUNS rounds, every command once per round, starting
# one command later each round. The machine may be shared and noisy: only
# ratios of medians from one run mean anything, not the seconds themselves.
set -euo pipefail
export LC_ALL=C  # one decimal point for awk and sort

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

die() { echo "encodings.sh: $*" >&2; exit 1; }
# shellcheck source-path=SCRIPTDIR
. "$here/common.sh"

build=$root/build/sievra
runs=
one_thread=0
corpora=()
while [[ $# -gt 0 ]]; do
    case $1 in
        --build) build=${2:?--build needs a directory}; shift 2 ;;
        --build=*) build=${1#*=}; shift ;;
        --runs) runs=${2:?--runs needs a number}; shift 2 ;;
        --runs=*) runs=${1#*=}; shift ;;
        --one-thread) one_thread=1; shift ;;
        -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        -*) die "unknown option $1 (see --help)" ;;
        a|b|c|d|u) corpora+=("$1"); shift ;;
        *) die "no corpus '$1' here (a, b, c, d or u)" ;;
    esac
done
[[ ${#corpora[@]} -gt 0 ]] || corpora=(a b c d u)
[[ -z $runs || $runs =~ ^[1-9][0-9]*$ ]] || die "--runs wants a positive number, not '$runs'"
command -v iconv >/dev/null || die "iconv is needed to compare the outputs"
[[ -x /usr/bin/time ]] || die "GNU time (/usr/bin/time) is needed for peak memory"

find_sievra "$build" sievra

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT


# Lines with LF breaks, the last one too: --crlf leaves the original's last
# line without a break.
to_lf() {
    sed 's/\r$//' "$1" >"$2"
    if [[ -s $2 && $(tail -c 1 "$2" | wc -l) -eq 0 ]]; then echo >>"$2"; fi
}

summary=()

for name in "${corpora[@]}"; do
    dir=$here/corpus/$name
    extra=()
    [[ $name = u ]] && extra=(original-utf16le.txt removal-utf16le.txt original-gbk.txt removal-gbk.txt)
    for f in original.txt removal.txt original-lf.txt removal-lf.txt "${extra[@]}"; do
        if [[ ! -f $dir/$f ]]; then
            echo "Making corpus $name in $dir" >&2
            python3 "$here/make_corpus.py" --corpus "$name" "$dir"
            break
        fi
    done

    corpus_runs=${runs:-$([[ $name = d ]] && echo 5 || echo 11)}

    # A command: its label and its arguments after sievra (one string; no
    # file name holds a blank). key[i] names it for the pairs below.
    labels=() argv=() keys=()
    add() { keys+=("$1") labels+=("$2") argv+=("$3"); }
    O=$dir/original.txt R=$dir/removal.txt
    if [[ $name = u ]]; then
        add utf8 "UTF-8 files, default" "$O $R"
        add utf8-single "UTF-8 files, --single-byte" "--single-byte $O $R"
        add utf16 "UTF-16LE files, default" "$dir/original-utf16le.txt $dir/removal-utf16le.txt"
        add utf16-utf8 "UTF-16LE original, UTF-8 removal, default" "$dir/original-utf16le.txt $R"
        add gbk "GBK files, --encoding=gbk" "--encoding=gbk $dir/original-gbk.txt $dir/removal-gbk.txt"
        add gbk-utf8 "GBK original, UTF-8 removal, --encoding=gbk" "--encoding=gbk $dir/original-gbk.txt $R"
        pairs=("utf8 utf8-single 1.15" "utf16 utf8 2.5" "utf16-utf8 utf8 -" "gbk-utf8 gbk 1.5")
    else
        add default "default" "$O $R"
        add single "--single-byte" "--single-byte $O $R"
        add crlf "--single-byte --crlf" "--single-byte --crlf $O $R"
        pairs=("default single 1.10" "default crlf -")
    fi
    count=${#keys[@]}
    if [[ $one_thread = 1 ]]; then
        for ((i = 0; i < count; i++)); do
            add "${keys[$i]}@1" "${labels[$i]}, --threads=1" "--threads=1 ${argv[$i]}"
        done
        for p in "${pairs[@]}"; do
            read -r a b goal <<<"$p"
            pairs+=("$a@1 $b@1 $goal")
        done
        for ((i = 0; i < count; i++)); do pairs+=("${keys[$i]} ${keys[$i]}@1 -"); done
    fi
    declare -A index_of=()
    for i in "${!keys[@]}"; do index_of[${keys[$i]}]=$i; done

    # --- Check, with peak memory: each command once under GNU time. ---------
    echo "== corpus $name: checking the outputs" >&2
    declare -a peak_kib=()
    for i in "${!keys[@]}"; do
        status=0
        /usr/bin/time -f %M -o "$scratch/peak" "$sievra" ${argv[$i]} >"$scratch/$i.out" || status=$?
        [[ $status = 0 ]] || die "sievra ${argv[$i]} failed (status $status)"
        peak_kib[$i]=$(tail -n 1 "$scratch/peak")
    done
    out() { echo "$scratch/${index_of[$1]}.out"; }
    same() {  # same FILE1 FILE2 WHAT
        if ! cmp -s "$1" "$2"; then
            trap - EXIT  # keep the outputs for a look
            cmp "$1" "$2" >&2 || true
            die "MISMATCH on corpus $name: $3 (outputs kept in $scratch)"
        fi
    }
    for i in "${!keys[@]}"; do
        k=${keys[$i]}
        if [[ $k = *@1 ]]; then
            same "$scratch/$i.out" "$(out "${k%@1}")" "${labels[$i]} differs from the same with threads"
        fi
    done
    if [[ $name = u ]]; then
        reference=$(out utf8)
        same "$(out utf8-single)" "$reference" "--single-byte differs from the default mode"
        iconv -f UTF-16 -t UTF-8 "$(out utf16)" >"$scratch/utf16.utf8"
        same "$scratch/utf16.utf8" "$reference" "the UTF-16 run, made UTF-8, differs from the UTF-8 run"
        same "$(out utf16-utf8)" "$(out utf16)" "UTF-16 against UTF-8 removal differs from UTF-16 against UTF-16"
        same "$(out gbk-utf8)" "$(out gbk)" "GBK against UTF-8 removal differs from GBK against GBK"
        iconv -f GBK -t UTF-8 "$(out gbk)" >"$scratch/gbk.utf8"
        same "$scratch/gbk.utf8" "$reference" "the GBK run, made UTF-8, differs from the UTF-8 run"
    else
        reference=$(out default)
        same "$(out single)" "$reference" "--single-byte differs from the default mode"
        to_lf "$reference" "$scratch/default.lf"
        to_lf "$(out crlf)" "$scratch/crlf.lf"
        same "$scratch/crlf.lf" "$scratch/default.lf" "--crlf keeps other lines than the default mode"
    fi
    original_lines=$(wc -l <"$dir/original-lf.txt")
    removal_lines=$(wc -l <"$dir/removal-lf.txt")
    kept=$(grep -c '' "$reference")
    echo "Outputs agree: $kept of $original_lines lines kept." >&2
    rm -f "$scratch"/*.out "$scratch"/*.lf "$scratch"/*.utf8

    # --- Times: RUNS rounds, each command once per round, the start rotating.
    echo "== corpus $name: $corpus_runs rounds" >&2
    declare -a seconds=()
    total=${#keys[@]}
    for ((round = 0; round < corpus_runs; round++)); do
        for ((k = 0; k < total; k++)); do
            i=$(((k + round) % total))
            start=$EPOCHREALTIME
            status=0
            "$sievra" ${argv[$i]} >/dev/null || status=$?
            end=$EPOCHREALTIME
            [[ $status = 0 ]] || die "sievra ${argv[$i]} failed in round $round (status $status)"
            seconds[$i]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }') "
        done
    done

    declare -a med=()
    printf '\n### Corpus %s: %s original lines, %s removal lines, %s kept\n\n' \
        "$name" "$original_lines" "$removal_lines" "$kept"
    printf 'Medians of %d interleaved runs; output to /dev/null.\n\n' "$corpus_runs"
    printf '| command | median s | min-max s | peak MiB |\n|---|---:|---:|---:|\n'
    for i in "${!keys[@]}"; do
        med[$i]=$(median <<<"${seconds[$i]}")
        timing_row "${labels[$i]}" "${seconds[$i]}" "${peak_kib[$i]}"
    done
    printf '\n| pair | ratio of medians | median of per-round ratios | at most | goal |\n|---|---:|---:|---:|---|\n'
    for p in "${pairs[@]}"; do
        read -r a b goal <<<"$p"
        ia=${index_of[$a]} ib=${index_of[$b]}
        r=$(ratio "${med[$ia]}" "${med[$ib]}")
        per_round=$(per_round_ratio "${seconds[$ia]}" "${seconds[$ib]}")
        verdict=-
        if [[ $goal != - ]]; then
            verdict=$(awk -v r="$r" -v g="$goal" 'BEGIN { print (r <= g) ? "met" : "MISSED" }')
            summary+=("$name: ${labels[$ia]} / ${labels[$ib]} = $r (at most $goal): $verdict")
        fi
        printf '| %s / %s | %s | %.3f | %s | %s |\n' "${labels[$ia]}" "${labels[$ib]}" "$r" "$per_round" "$goal" "$verdict"
    done
    unset index_of seconds med peak_kib
done

printf '\n### Goals\n\n'
for line in "${summary[@]}"; do printf -- '- %s\n' "$line"; done
printf '\nThe machine is shared: read the ratios of one run, not the seconds.\n'
