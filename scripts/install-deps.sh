#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test the server.
# Idempotent: runs apt-get only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake ninja-build ccache lld pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-websockets-dev qt6-5compat-dev
  libsqlite3-dev sqlite3 libssl-dev openssl ca-certificates
  libmd4c-dev libmd4c-html0-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  python3 python3-aiosmtpd zlib1g-dev
  slapd ldap-utils
  curl wrk nginx
  chromium
)
# The push tests run their local HTTPS peers with node; any node already on
# the machine serves, else Debian's.
if ! command -v node >/dev/null 2>&1; then
  PACKAGES+=(nodejs)
fi
if ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(npm)
fi

# The browser test's npm packages, exactly as locked; again only when the
# lock file changed since the last install.
install_browser_test_packages() {
  local dir
  dir="$(cd "$(dirname "$0")/.." && pwd)/talmex_server/talmex_server_app/browser_client_test"
  if [ ! -f "$dir/node_modules/.package-lock.json" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  install_browser_test_packages
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
# The tests start their own slapd with a throwaway configuration: keep the
# package from creating a system directory database (and a running daemon).
echo "slapd slapd/no_configuration boolean true" | $SUDO debconf-set-selections
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
install_browser_test_packages
