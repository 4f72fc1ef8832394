#!/bin/bash
# Plays the Altium side of an export, as the script inside Altium Designer
# runs the helper modes: write the dependency list and the used-layer
# manifest, "--prepare", check the prepared project, write the native ODB++
# archive of the temporary project in chunks (as Altium's output job does)
# while "--wait-native" waits, then "--finalize-auto".
#
# fake_altium.sh PROGRAM BOARD ODB_JOB_FOLDER WORK_FOLDER TEMP_ROOT [CLEARANCE]
#
# TEMP_ROOT is the temporary folder the installer writes into the script.
# FAKE_ALTIUM_CHUNK_PAUSE: seconds between the chunks (0.4 unless set).
# Exit code: the one of "--finalize-auto"; 100 + step when an earlier step
# did not give what the export needs.
set -u
program=$1 board=$2 job=$3 work=$4 temp=$5 clearance=${6:-}
mkdir -p "$work" || exit 100

: > "$work/dependencies.txt"
printf 'PlotKey=PlotTopLayerPlot\r\nLayerName=Top Layer\r\n' > "$work/used-layers.txt"
rm -f "$work/prepare.status"
"$program" --prepare "$board" "$work/dependencies.txt" "$work/used-layers.txt" "$work/prepare.status"
[ $? -eq 0 ] || exit 101
[ "$(cat "$work/prepare.status")" = $'OK\r' ] || exit 102
[ -f "$temp/Bridge.PrjPcb" ] && [ -f "$temp/ready.txt" ] || exit 103
grep -q '|PlotTopLayerPlot=True|' "$temp/Bridge.OutJob" || exit 104

# Altium's output job for the board: the job with each features file ending
# in the record "# board BOARD" (as tests/support/BoardJob.h marks a job),
# zipped and written in four chunks.
rm -rf "$work/native" && mkdir -p "$work/native" && cp -r "$job" "$work/native/" || exit 105
find "$work/native" -path '*/layers/*/features' -type f -exec sh -c 'printf "# board %s\n" "$0" >> "$1"' "$board" {} \; ||
    exit 105
(cd "$work/native" && zip -qr "$work/native.zip" "$(basename "$job")") || exit 105
out="$temp/Project Outputs for Bridge/ODB"
mkdir -p "$out" || exit 106
size=$(stat -c %s "$work/native.zip")
chunk=$(( (size + 3) / 4 ))
(
    for i in 0 1 2 3; do
        dd if="$work/native.zip" bs="$chunk" skip=$i count=1 2>/dev/null >> "$out/Bridge.zip"
        sleep "${FAKE_ALTIUM_CHUNK_PAUSE:-0.4}"
    done
) &
writer=$!
"$program" --wait-native "$out/Bridge.zip" "$out/report.txt" "$work/wait.status"
waited=$?
wait $writer
[ $waited -eq 0 ] || exit 107
[ "$(cat "$work/wait.status")" = $'OK\r\n'"$size" ] || exit 108

if [ -n "$clearance" ]; then
    "$program" --finalize-auto "$board" "$clearance"
else
    "$program" --finalize-auto "$board"
fi
