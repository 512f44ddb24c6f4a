#!/usr/bin/env bash
# Serves the web build (scripts/build-web.sh) on this machine only, for a browser here:
#
#   scripts/serve-web.sh [PORT]     then open http://127.0.0.1:PORT/ (default 8000)
#
# Add ?vec=1 for the vector build. VT_WEB_BUILD picks another build folder.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SITE=${VT_WEB_BUILD:-$ROOT/build/web}/site
PORT=${1:-8000}
[ -f "$SITE/index.html" ] || {
  echo "serve-web: no web build in $SITE; run scripts/build-web.sh first" >&2
  exit 1
}
case "$PORT" in
  '' | *[!0-9]*)
    echo "usage: $0 [PORT]" >&2
    exit 2
    ;;
esac
echo "Serving $SITE on http://127.0.0.1:$PORT/ (Ctrl+C stops)"
cd "$SITE"
# .wasm needs its own MIME type for the browser to compile it while it downloads.
exec python3 -c '
import http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
' "$PORT"
