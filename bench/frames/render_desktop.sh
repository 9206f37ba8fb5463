#!/usr/bin/env bash
# Renders desktop.html into desktop.png (1920x1080), the desktop frame of bench_capture_frames.
# Needs Debian's chromium; run it again only when desktop.html changes.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$profile" --hide-scrollbars \
  --force-device-scale-factor=1 --window-size=1920,1080 \
  --screenshot="$here/desktop.png" "file://$here/desktop.html" 2>/dev/null
