#!/usr/bin/env bash
# Runs one browser test file: installs playwright-core from the lock file on
# first use (the browser itself is Debian's chromium, never a download).
#   tests/browser/run.sh test_panel.js
# CTest starts the browser suites side by side: one installs while the others
# wait on the lock, and an install counts as done only once npm has written
# its record of it (node_modules/.package-lock.json, its last step), never
# while another suite's `npm ci` is still unpacking.
set -euo pipefail
cd "$(dirname "$0")"
{
  flock 9
  if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
    PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
  fi
} 9>node_modules.lock
exec node --test --test-concurrency=1 "$@"
