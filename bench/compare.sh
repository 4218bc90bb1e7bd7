#!/usr/bin/env bash
# Times sievra against mawk and grep doing the same job, with wc -l as the
# floor (reading the files once), side by side in one run, on corpus a
# (bench/corpus/a: 1,000,000 eleven-digit numbers, 500,000 removal lines).
#
# Usage: bench/compare.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  a configured build tree holding cli/sievra (default build/native);
#              sievra is brought up to date with cmake --build first
#   RUNS       timed runs per tool, interleaved round by round (default 5)
#
# This is bench/peers.sh on corpus a; that script takes the other corpora,
# extra sievra options (SIEVRA_ARGS) and a second sievra to compare with
# (SIEVRA_BASELINE).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
exec "$here/peers.sh" --build "${1:-$root/build/native}" --runs "${2:-5}" a
