# Shared by velmo-edit's end-to-end scripts (sourced, not run). They set $out
# (the output folder) and $editor (scripted_editor_run) first.

rm -rf "$out"
mkdir -p "$out"
: "${DISPLAY:?the end-to-end scripts of velmo-edit need an X display (run under xvfb-run)}"
export SDL_AUDIODRIVER=dummy

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A scripted-editor step that saves velmo-edit's window as $out/$1.png.
shot() { echo "shell import -window \"\$(xdotool search --name '^velmo-edit$' | head -1)\" $out/$1.png"; }

# Starts the scripted editor on a free port with the steps given, its output in
# $out/editor.log; sets editor_pid and port, or fails and exits.
start_editor() {
  "$editor" 0 "$@" >"$out/editor.log" 2>&1 &
  editor_pid=$!
  port=
  for _ in $(seq 100); do
    port=$(sed -n 's/^scripted editor: listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$out/editor.log")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { fail "the scripted editor did not start"; kill $editor_pid; exit 1; }
}
