#!/usr/bin/env bash
# Installs what building and running needs (Debian packages only; nothing
# when all are there, so a later run needs no network), builds the server
# (release) and runs it. Without arguments it listens on 127.0.0.1:7777 and
# keeps its database in ./storage; any arguments replace those. Relative
# paths are taken from the folder it is run in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
(
  cd "$root"
  bash scripts/install-build-deps.sh
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALMEX_BUILD_TESTS=OFF
  cmake --build build-release -j "$(nproc)" --target talmex_server
)
if [ $# -eq 0 ]; then
  set -- --listen 127.0.0.1:7777 --storage-dir ./storage
fi
exec "$root/build-release/talmex_server/talmex_server_app/talmex_server" "$@"
