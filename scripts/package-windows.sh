#!/usr/bin/env bash
# The Windows package command: installs what is missing, builds both programs
# for Windows and packs them with a README.txt into
# dist/KorvelSievra-VERSION-win64.zip (packaging/windows/ says how).
set -euo pipefail
cd "$(dirname "$0")/.."

# The build's tools are among the run command's.
scripts/install-deps.sh run
cmake --preset windows >/dev/null
cmake --build --preset windows --target windows_zip
echo "The package: $(ls -t dist/KorvelSievra-*-win64.zip | head -n 1)"
