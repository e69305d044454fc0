#!/usr/bin/env bash
# velmo-edit's exact jumps under X against the scripted editor: paused, the
# editor jumps to row 300 (the spectrum bars of the music there, though no
# music flows while paused), then to row 1000 (the plate with its greetings, added in stages to a
# scene set up at row 960); the window then shows what velmo-capture --seek
# exact draws there, pixel for pixel, and holds it still a second later. Back
# to row 970 (replayed from the state saved at row 960's setup) and on to 1000
# again (on from there): the same picture once more.
# Usage: edit_exact_e2e.sh <velmo-edit> <scripted_editor_run> <velmo-capture> <output folder>
set -u
edit=$1
editor=$2
capture=$3
out=$4
. "$(dirname "$0")/edit_e2e_helpers.sh"

# Waits (at most ten minutes: replays are slow on a loaded machine) until
# velmo-edit has said it is at row $1 $2 times.
landed() {
  echo "shell for i in \$(seq 1200); do [ \$(grep -c 'at row $1 after replaying' $out/edit.log) -ge $2 ] && break; sleep 0.5; done"
}

start_editor synced "pause 1" "wait 0.5" "row 300" "$(landed 300.00 1)" "wait 0.3" "$(shot at_300)" "row 1000" "$(landed 1000.00 1)" "wait 0.3" "$(shot at_1000)" "wait 1" \
  "$(shot held)" "row 970" "$(landed 970.00 1)" "row 1000" "$(landed 1000.00 2)" "wait 0.3" "$(shot again)"

"$edit" --size 320x180 --port "$port" >"$out/edit.log" 2>&1 &
edit_pid=$!
wait $editor_pid || fail "the scripted editor's script failed: $(cat "$out/editor.log")"
kill $edit_pid 2>/dev/null
wait $edit_pid 2>/dev/null
grep 'at row' "$out/edit.log"

"$capture" --format frames --from-row 300 --to-row 1000.1 --every 700 --size 320x180 --out "$out/capture" \
  >"$out/capture.log" 2>&1 || fail "velmo-capture failed: $(cat "$out/capture.log")"

# Pixels that differ between two pictures (RGB; the capture's alpha is opaque).
differing() {
  compare -metric AE "$out/$1" "$out/$2" null: 2>&1 || true
}
for shot_and_frame in at_300.png:002700 at_1000.png:009000 held.png:009000 again.png:009000; do
  picture=${shot_and_frame%:*}
  frame=${shot_and_frame#*:}
  [ -f "$out/$picture" ] || { fail "no screenshot $picture"; continue; }
  d=$(differing "capture/frame_$frame.png" "$picture")
  echo "$picture: $d pixels differ from velmo-capture's frame $frame"
  [ "$d" = 0 ] || fail "$picture is not the frame velmo-capture draws there ($d pixels differ)"
done

[ $failures = 0 ] && echo "all passed"
exit $((failures > 0))
