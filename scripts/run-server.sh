#!/usr/bin/env bash
# Builds the server (release) and runs it on its embedded SQLite default.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALMEX_BUILD_TESTS=OFF
cmake --build build-release -j "$(nproc)"
if [ ! -x build-release/talmex_server/talmex_server_app/talmex_server ]; then
  echo "The server binary is not built yet." >&2
  exit 1
fi
exec build-release/talmex_server/talmex_server_app/talmex_server "$@"
