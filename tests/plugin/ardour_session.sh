#!/bin/bash
# vorn in Ardour 7, headless: ardour7-lua and ardour7-export on the Dummy backend, in a private
# HOME whose Ardour configuration knows only the build's plugins. For FORMAT (lv2 or vst3): a
# session with one MIDI track playing vorn and one A4 note; the export's pitch (440.00 Hz +- 0.05,
# the 10 ms pitch within 0.1 Hz) and level; a second export bit-identical; five presets loaded
# (a hang fails through the timeout); Filter1Cut automated and heard; Osc1Pitch changed just
# before saving, and the reopened session plays the change.
# Usage: ardour_session.sh FORMAT PLUGIN_TREE (the build's installed-layout tree)
set -u
format=$1
tree=$(realpath "$2")
tools=$(dirname "$(realpath "$0")")/ardour_tools.py
lua=$(dirname "$(realpath "$0")")/ardour_session.lua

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
fail() { echo "ardour_session ($format): $*" >&2; failures=$((failures + 1)); }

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
# export NAME: the session range to NAME.wav (32-bit float); 30 s at most (it takes about 3).
export_session() {
  timeout 30 ardour7-export -b float -o "$work/$1.wav" "$session" session > "$work/$1.export.log" 2>&1
  local status=$?
  if ((status == 124)); then
    if grep -q 'Exporting Audio' "$work/$1.export.log"; then
      fail "export $1 hung (30 s) while exporting"
    else
      # Seen with the VST3 plugin (one export in 25 while the pre-roll was long): the exporter
      # waits for Ardour's butler, the butler for a lock in Session::butler_transport_work
      # (docs/plugins.md).
      fail "export $1 hung (30 s) before exporting any audio"
    fi
  elif ((status != 0)) || [[ ! -s $work/$1.wav ]]; then
    fail "export $1 failed ($status)"
  fi
}
value() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<< "$2"; }

created=$(run_lua create)
[[ $(value created "$created") == 1 ]] || { echo "ardour_session ($format): no session" >&2; exit 1; }
python3 "$tools" region "$session" session || exit 1

start=$(date +%s%N)
export_session first
seconds=$(( ($(date +%s%N) - start) / 1000000 ))
first=$(python3 "$tools" measure "$work/first.wav")
echo "first export (${seconds} ms): $first"
[[ $(value silent "$first") == 0 ]] || fail "the export is silent"
python3 - "$first" <<'PY' || fail "pitch or level out of bounds: $first"
import sys
m = dict(kv.split('=') for kv in sys.argv[1].split())
ok = (abs(float(m['pitch']) - 440.0) <= 0.05 and float(m['spread']) < 0.1
      and 0.01 < float(m['rms']) < 0.5 and m['stereo_same'] == '1')
sys.exit(0 if ok else 1)
PY

export_session second
python3 "$tools" same "$work/first.wav" "$work/second.wav" || fail "a second export differs from the first"

edited=$(run_lua edit)
echo "edit: $(tr '\n' ' ' <<< "$edited")"
[[ $(value loaded "$edited") == 5 ]] || fail "five presets did not load: $edited"
[[ $(value saved "$edited") == 1 ]] || fail "the session was not saved"

reopened=$(run_lua reopen)
echo "reopen: $reopened"
[[ $(value osc1pitch "$reopened") == 24576 ]] || fail "Osc1Pitch came back as $(value osc1pitch "$reopened"), set 24576 just before saving"

export_session reopened
after=$(python3 "$tools" measure "$work/reopened.wav")
echo "export after reopening: $after"
python3 - "$first" "$after" <<'PY' || fail "the reopened session does not play the change or the automation: $after"
import sys
first, after = (dict(kv.split('=') for kv in a.split()) for a in sys.argv[1:3])
# Osc1Pitch up from its middle moves the note well away from 440 Hz; Filter1Cut automated down
# to 2000 takes most of the level by the note's end.
moved = abs(float(after['pitch']) - 440.0) > 20.0
darker = float(after['late_rms']) < 0.5 * float(first['late_rms'])
sys.exit(0 if moved and darker else 1)
PY

((failures == 0)) && echo "ardour_session ($format): all checks passed"
exit $((failures > 0))
