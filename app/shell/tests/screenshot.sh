#!/usr/bin/env bash
# Pictures the launcher's window under Xvfb; writes build/shell-screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/../../.."
out="${1:-$PWD/build/shell-screenshot.png}"
ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s "-screen 0 1440x900x24" dbus-run-session -- build/bin/shell-screenshot "$out"
echo "$out"
