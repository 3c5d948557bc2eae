#!/bin/sh
# serve.sh [MODULE_DIR [PORT]] -- the playground served on 127.0.0.1: the
# page's files (web/, its links to the timeline's script and style followed)
# and the web module's three files gathered in one folder, which
# python3's own web server then serves until it is stopped.
#
#   make web && sh tools/web/serve.sh build-web/web 8000
#   # then open http://localhost:8000/
set -eu
cd "$(dirname "$0")/../.."
module=${1:-build-web/web}
port=${2:-8000}
for file in bobbin.js bobbin-web.js bobbin-web.wasm; do
    [ -f "$module/$file" ] || { echo "serve: no $module/$file (make web builds the module)" >&2; exit 1; }
done
site=$(mktemp -d)
trap 'rm -rf "$site"' EXIT INT TERM
cp -L web/*.html web/*.js web/*.css web/*.json "$site/"
cp "$module/bobbin.js" "$module/bobbin-web.js" "$module/bobbin-web.wasm" "$site/"
echo "serve: the playground at http://localhost:$port/ (Ctrl-C stops it)"
python3 -m http.server -d "$site" -b 127.0.0.1 "$port"
