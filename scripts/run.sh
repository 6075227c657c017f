#!/usr/bin/env bash
# Installs what is missing, builds Tovira and starts it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/bootstrap.sh
if [ ! -f src/main.cpp ]; then
  echo "The Tovira program itself is not built yet: only its word store and tests exist so far." >&2
  exit 1
fi
cmake --preset release
cmake --build --preset release
exec build/release/src/tovira
