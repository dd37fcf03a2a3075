#!/usr/bin/env bash
# Installs everything needed to build, run and test the server: the build
# and run packages (scripts/install-build-deps.sh), the packages only the
# tests, benchmarks and fuzzing use, and the browser test's npm packages.
# Idempotent: runs apt-get only when a package is missing, and npm only
# when the browser test's lock file changed since its last install.
set -euo pipefail
cd "$(dirname "$0")/.."

TEST_PACKAGES=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  python3 python3-aiosmtpd
  slapd ldap-utils
  curl wrk nginx
  chromium
)
# The push tests run their local HTTPS peers with node; any node already on
# the machine serves, else Debian's.
if ! command -v node >/dev/null 2>&1; then
  TEST_PACKAGES+=(nodejs)
fi
if ! command -v npm >/dev/null 2>&1; then
  TEST_PACKAGES+=(npm)
fi
bash scripts/install-build-deps.sh "${TEST_PACKAGES[@]}"

# The browser test's npm packages, exactly as locked.
dir=talmex_server/talmex_server_app/browser_client_test
if [ ! -f "$dir/node_modules/.package-lock.json" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
fi
