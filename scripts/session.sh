#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked test keyring,
# so that single-instance and secret-store code meets real services.
set -euo pipefail
if [ "${TOVIRA_IN_SESSION:-}" = 1 ]; then exec "$@"; fi
export TOVIRA_IN_SESSION=1
exec dbus-run-session -- bash -c '
  printf test-pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  exec "$@"' bash "$@"
