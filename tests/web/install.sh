#!/usr/bin/env bash
# Installs the npm packages of the web page's tests (puppeteer-core, at the versions of
# package-lock.json) into tests/web/node_modules. No browser is downloaded: the tests drive
# Debian's chromium. Does nothing when the installed packages match the lock file.
set -euo pipefail
cd "$(dirname "$0")"
# Debian's nodejs comes without npm (a node from elsewhere usually brings its own): only a machine
# that has no npm at all gets Debian's.
if ! command -v npm >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends npm >/dev/null || true
fi
if ! command -v npm >/dev/null 2>&1; then
  echo "install.sh: npm not found: install Debian's npm package (the web page's tests will skip)" >&2
  exit 0
fi
# The lock file as of the last install, kept beside the packages, tells whether they are current.
cmp -s package-lock.json node_modules/.intro-installed-lock 2>/dev/null && exit 0
PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
cp package-lock.json node_modules/.intro-installed-lock
