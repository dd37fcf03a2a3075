#!/usr/bin/env bash
# Installs the Debian packages needed to build and run the server, plus any
# package named on the command line (scripts/install-deps.sh names the test
# ones). Idempotent: asks dpkg only, and runs apt-get (the network) only
# when something is missing.
# Usage: scripts/install-build-deps.sh [PACKAGE...]
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake ninja-build ccache lld pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-websockets-dev qt6-5compat-dev
  libsqlite3-dev sqlite3 libssl-dev openssl ca-certificates
  libmd4c-dev libmd4c-html0-dev zlib1g-dev
  "$@"
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
# The directory tests start their own slapd with a throwaway configuration:
# keep the package from creating a system directory database (and a
# running daemon).
echo "slapd slapd/no_configuration boolean true" | $SUDO debconf-set-selections
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
