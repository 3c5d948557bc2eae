#!/bin/sh
# picture.sh OUT.png [bobbin-timeline options] -- a PNG of one run's page:
# bobbin-timeline writes the page, headless Chromium takes its picture.
#
#   sh tools/timeline/picture.sh docs/timeline-bridge.png -rs 7 4
#
# BUILD names the build directory (build by default); WIDTH and HEIGHT the
# size of the picture in pixels (1600 by 1060); FRAGMENT, when set, is put
# after the page's address: "tick=2240" opens the step view on that tick.
set -eu
[ $# -ge 2 ] || { echo "usage: picture.sh OUT.png [-rs SEED] [-d FLAGS] CHOICE|PROGRAM" >&2; exit 2; }
out=$1
shift
build=${BUILD:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# What it says of the page names the scratch file; only a failure is shown.
"$build/bobbin-timeline" "$@" -o "$work/run.html" >/dev/null 2>"$work/said" ||
    { cat "$work/said" >&2; exit 1; }
# A fresh profile, nothing fetched or updated; no sandbox only for root,
# which the browser refuses otherwise.
sandbox=""
[ "$(id -u)" -ne 0 ] || sandbox="--no-sandbox"
# shellcheck disable=SC2086
timeout 120 chromium --headless --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$work/profile" $sandbox \
    --hide-scrollbars --window-size="${WIDTH:-1600},${HEIGHT:-1060}" \
    --screenshot="$work/run.png" "file://$work/run.html${FRAGMENT:+#$FRAGMENT}" 2>/dev/null
mv "$work/run.png" "$out"
