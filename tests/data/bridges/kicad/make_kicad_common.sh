#!/bin/bash
# Writes kicad_common.json with a real KiCad (Debian's kicad 6.0): starts it
# once under Xvfb in a fresh home, accepts the first-start dialog, quits, and
# copies the file it wrote here.  Run: xvfb-run -a ./make_kicad_common.sh
set -u
home=$(mktemp -d)
export HOME=$home XDG_CONFIG_HOME=$home/.config
kicad >"$home/log" 2>&1 &
pid=$!
sleep 10
xdotool key Return    # "Start with default settings"
sleep 10
xdotool key ctrl+q    # quitting writes the settings
sleep 6
kill -TERM $pid 2>/dev/null; sleep 4; kill -KILL $pid 2>/dev/null
wait
cp "$home/.config/kicad/6.0/kicad_common.json" "$(dirname "$0")/kicad_common.json"
rm -rf "$home"
