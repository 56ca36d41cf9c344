# Shared by the Ardour scripts (sourced): checks that Ardour is there, makes a private HOME whose
# Ardour configuration knows only the plugins of the tree in $tree (copied into $work), and
# defines fail, run_lua STEP, export_session NAME, notes_heard NAME, export_heard NAME and
# value KEY TEXT. Wants $format (lv2 or vst3), $tree and $lua set; sets $work (removed on exit),
# $session and $failures.
for program in ardour7-lua ardour7-export python3; do
  if ! command -v $program > /dev/null; then
    echo "ardour_session: $program is missing (apt-get install ardour python3)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME/.config/ardour7"
failures=0
fail() { echo "$(basename "$0" .sh) ($format): $*" >&2; failures=$((failures + 1)); }

# The plugins as a copy of the build's tree: Ardour trusts its scan cache only when the module
# is older than the cache, which a module built a moment ago (same second) is not.
cp -r "$tree/lv2" "$tree/vst3" "$work/"
touch -d '1 minute ago' $(find "$work/lv2" "$work/vst3" -type f)
cat > "$HOME/.config/ardour7/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="plugin-path-vst3" value="$work/vst3"/>
  </Config>
</Ardour>
XML
export LV2_PATH=$work/lv2
if [[ $format == vst3 ]]; then
  LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -q -f "$work/vst3/vorn.vst3" \
    > /dev/null 2>&1 || fail "Ardour's VST3 scanner rejects vorn.vst3"
fi

session=$work/session
# run_lua STEP: one session step, its "result" lines on stdout; 60 s at most.
run_lua() {
  ARDOUR_STEP=$1 SESSION_DIR=$session PLUGIN_FORMAT=$format timeout 60 ardour7-lua "$lua" \
    > "$work/$1.log" 2>&1
  local status=$?
  grep '^result ' "$work/$1.log" | sed 's/^result //'
  if ((status == 124)); then
    fail "step $1 hung (60 s); last lines:"; tail -n 3 "$work/$1.log" >&2
  elif ((status != 0)); then
    fail "step $1 failed ($status):"; grep -v 'new MIDI buffer' "$work/$1.log" | tail -n 5 >&2
  fi
}
# running PID: true while the process runs (a child that has ended but not been waited for is
# still there for kill -0, as a zombie).
running() { [[ -r /proc/$1/stat ]] && [[ $(sed 's/.*) //' "/proc/$1/stat" 2> /dev/null) != Z* ]]; }
# export NAME: the session range to NAME.wav (32-bit float); 30 s at most (it takes about 3).
# An export that hangs gets its threads' backtraces (gdb, when installed) written to
# $hang_traces/NAME.gdb.txt ($work by default) before it is killed.
export_session() {
  rm -f "$work/$1.notes"
  VORN_NOTES_HEARD=$work/$1.notes ardour7-export -b float -o "$work/$1.wav" "$session" session \
    > "$work/$1.export.log" 2>&1 &
  local pid=$! waited=0 status
  while running $pid && ((waited < 300)); do
    sleep 0.1
    waited=$((waited + 1))
  done
  if ((waited >= 300)) && running $pid; then
    local trace=${hang_traces:-$work}/$1.gdb.txt
    if command -v gdb > /dev/null; then
      timeout 60 gdb -p $pid -batch -ex 'thread apply all bt' > "$trace" 2>&1
      [[ -n ${hang_traces:-} ]] || cat "$trace" >&2  # the test's log keeps it
    fi
    kill -9 $pid 2> /dev/null
    wait $pid 2> /dev/null
    if grep -q 'Exporting Audio' "$work/$1.export.log"; then
      fail "export $1 hung (30 s) while exporting (threads: $trace)"
    else
      # Seen with the VST3 plugin (one export in 25 while the pre-roll was long): the exporter
      # waits for Ardour's butler, the butler for a lock in Session::butler_transport_work
      # (docs/plugins.md).
      fail "export $1 hung (30 s) before exporting any audio (threads: $trace)"
    fi
    return
  fi
  wait $pid
  status=$?
  if ((status != 0)) || [[ ! -s $work/$1.wav ]]; then
    fail "export $1 failed ($status)"
  fi
}
# notes_heard NAME: how many note-ons Ardour handed the plugin in export NAME, as the plugin
# reported when it went away (VORN_NOTES_HEARD); empty when it reported nothing.
notes_heard() { sed -n 's/^notes_heard=//p' "$work/$1.notes" 2> /dev/null | tail -n 1; }
# export_heard NAME: export_session NAME, again (three tries at most) while the plugin reports
# that Ardour handed it no note. Ardour's exporter now and then starts before its MIDI track has
# read the region, and the whole export passes without a note (docs/plugins.md, "Ardour"): a
# silent file through no fault of the plugin. A plugin that loses notes it was handed still
# fails the checks on the file; a plugin that never gets a note fails here.
export_heard() {
  local try
  for try in 1 2 3; do
    export_session "$1"
    [[ $(notes_heard "$1") != 0 ]] && return
    echo "export $1: Ardour handed the plugin no note (try $try of 3)" >&2
  done
  fail "export $1: Ardour handed the plugin no note in three tries"
}
value() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<< "$2"; }
