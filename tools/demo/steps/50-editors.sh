#!/bin/sh
# Pictures of both editors as a host shows them: each at two amounts, and
# each with its about face opened by a click on the about area.
set -eu
cd "$(dirname "$0")/../../.."

# The editors open real windows: on a virtual display of their own, with a
# Wine prefix of the demo's, whose server goes when the display goes.
if [ -z "${EDITOR_DEMO_DISPLAY:-}" ]; then
  export EDITOR_DEMO_DISPLAY=1
  WINEPREFIX="$(pwd)/build/wine-demo"
  export WINEPREFIX
  mkdir -p "$WINEPREFIX"
  exec xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
    sh "$0"
    status=$?
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    exit $status' "$0"
fi

out=demo/editors
mkdir -p "$out"

shot() {
  module=$1
  name=$2
  shift 2
  bin/plughost editor "dist/$module.dll" "$@" --screenshot "$out/$name.png"
  echo "editors: $out/$name.png"
}

shot widener widener_narrow --set 0=0.25
shot widener widener_wide --set 0=0.9
shot widener widener_about --set 0=0.5 --click 240,124
shot spatializer spatializer_near --set 0=0.1
shot spatializer spatializer_far --set 0=0.9
shot spatializer spatializer_about --set 0=0.5 --click 283,197
