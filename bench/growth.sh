#!/usr/bin/env bash
# How sievra's time and memory grow with the removal list: the growth corpora
# of bench/make_corpus.py hold the same 2,000,000 original lines and 1 or 10
# million removal lines (50 million with --large: about 1.5 GB of removal
# list, and mawk then needs several GB), 500,000 of them in the original.
#
# Usage: bench/growth.sh [--large] [PEERS_OPTIONS...]
#   --large         add the 50-million-line corpus e50m
#   PEERS_OPTIONS   passed to bench/peers.sh (--build, --runs, --no-mawk, ...);
#                   so is its environment (SIEVRA_ARGS, SIEVRA_BASELINE, ...)
#
# Prints bench/peers.sh's table for each corpus, then one table of time per
# removal line and per original line and peak memory per removal line.
# Default: 5 interleaved runs per tool.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
corpora=(e1m e10m)
options=()
for arg in "$@"; do
    if [[ $arg = --large ]]; then corpora+=(e50m); else options+=("$arg"); fi
done
exec "$here/peers.sh" --growth --runs 5 "${options[@]}" "${corpora[@]}"
