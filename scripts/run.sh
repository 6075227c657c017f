#!/usr/bin/env bash
# Installs what is missing, builds Tovira (release) and starts it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/bootstrap.sh
cmake --preset release
cmake --build --preset release
exec build/release/src/tovira
