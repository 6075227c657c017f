#!/usr/bin/env bash
# Installs everything Tovira needs to build, run and test on Debian 12.
# This is the only place that lists the project's Debian packages and npm installs.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ca-certificates openssl
  # native libraries
  libsqlite3-dev nlohmann-json3-dev libfmt-dev libcurl4-openssl-dev libasio-dev
  libbrotli-dev brotli libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev
  libcpp-httplib-dev libpng-dev libdbusmenu-glib-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev python3
  # fuzz targets: clang 19 (older clangs cannot use libstdc++ 12's <expected>) and libFuzzer
  clang-19 libclang-rt-19-dev
  # desktop and browser tests
  xvfb xauth xdotool wmctrl imagemagick dbus dbus-x11 gnome-keyring libsecret-tools python3-gi
  chromium librsvg2-bin sqlite3
  # front end
  nodejs
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# npm comes with the NodeSource nodejs package; Debian's own nodejs needs the npm package.
command -v npm >/dev/null || DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y npm

for dir in frontend tests/e2e; do
  if [ -f "$here/$dir/package-lock.json" ]; then
    (cd "$here/$dir" && npm ci --no-audit --no-fund)
  fi
done
