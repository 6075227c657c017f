#!/usr/bin/env bash
# Installs what is missing, builds Tovira and runs every test.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/bootstrap.sh
cmake --preset debug
cmake --build --preset debug
bash scripts/session.sh ctest --preset debug "$@"
