#!/usr/bin/env bash
# Runs one browser test file: installs playwright-core from the lock file on
# first use (the browser itself is Debian's chromium, never a download).
#   tests/browser/run.sh test_panel.js
set -euo pipefail
cd "$(dirname "$0")"
if [[ ! -d node_modules/playwright-core || package-lock.json -nt node_modules/.package-lock.json ]]; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
fi
exec node --test --test-concurrency=1 "$@"
