#!/usr/bin/env bash
# The web build tested in a real browser: builds it (scripts/build-web.sh), then drives
# Debian's chromium headless with puppeteer-core (tests/web, pinned by its lockfile; no
# browser download) over the demo to its end and the capture entry, plain and vector.
# Screenshots and captures land in VT_WEB_BUILD/browser-test (default build/web).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VT_WEB_BUILD:-$ROOT/build/web}
LINUX_BUILD=${VT_LINUX_BUILD:-$ROOT/build/release}
TESTS=$ROOT/tests/web

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
APT=(apt-get -o DPkg::Lock::Timeout=900 -o APT::Sandbox::User=root)
missing=()
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
[ -x /usr/bin/chromium ] || missing+=(chromium)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO "${APT[@]}" update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive "${APT[@]}" install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

"$ROOT/scripts/build-web.sh"

# Again only when the lockfile changed; npm's own cache (~/.npm) keeps the packages.
stamp=$TESTS/node_modules/.vimbrel-lock
if ! cmp -s "$TESTS/package-lock.json" "$stamp"; then
  (cd "$TESTS" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefer-offline --no-audit --no-fund)
  cp "$TESTS/package-lock.json" "$stamp"
fi

printf "\n=== Web: the browser test (at %d s)\n" "$SECONDS"
node "$TESTS/browser-test.mjs" "$BUILD/site" "$LINUX_BUILD" "$BUILD/browser-test"
