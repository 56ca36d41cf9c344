#!/bin/bash
# vorn in Ardour 7, headless: ardour7-lua and ardour7-export on the Dummy backend, in a private
# HOME whose Ardour configuration knows only the build's plugins. For FORMAT (lv2 or vst3): a
# session with one MIDI track playing vorn and one A4 note; the export's pitch (440.00 Hz +- 0.05,
# the 10 ms pitch within 0.1 Hz) and level; a second export bit-identical; five presets loaded
# (a hang fails through the timeout); Filter1Cut automated and heard; Osc1Pitch changed just
# before saving, and the reopened session plays the change. An export in which Ardour handed the
# plugin no note, or whose file Ardour started a few frames off, is made again (three tries).
# Usage: ardour_session.sh FORMAT PLUGIN_TREE (the build's installed-layout tree)
set -u
format=$1
tree=$(realpath "$2")
tools=$(dirname "$(realpath "$0")")/ardour_tools.py
lua=$(dirname "$(realpath "$0")")/ardour_session.lua

source "$(dirname "$(realpath "$0")")/ardour_setup.sh"

created=$(run_lua create)
[[ $(value created "$created") == 1 ]] || { echo "ardour_session ($format): no session" >&2; exit 1; }
python3 "$tools" region "$session" session || exit 1

start=$(date +%s%N)
export_heard first
seconds=$(( ($(date +%s%N) - start) / 1000000 ))
first=$(python3 "$tools" measure "$work/first.wav")
echo "first export (${seconds} ms, $(notes_heard first) notes heard): $first"
[[ $(value silent "$first") == 0 ]] || fail "the export is silent"
python3 - "$first" <<'PY' || fail "pitch or level out of bounds: $first"
import sys
m = dict(kv.split('=') for kv in sys.argv[1].split())
ok = (abs(float(m['pitch']) - 440.0) <= 0.05 and float(m['spread']) < 0.1
      and 0.01 < float(m['rms']) < 0.5 and m['stereo_same'] == '1')
sys.exit(0 if ok else 1)
PY

# A second export must be bit-identical to the first. Ardour's exporter now and then starts its
# file a few frames off (16 seen: the plugin was handed the note at the same frame and played the
# same samples, docs/plugins.md), the first export's as well as a later one's: an export that is
# an earlier one's samples shifted is kept and another made, until one equals an earlier one bit
# for bit (three tries). Any other difference is the plugin's.
kept=(first) matched=0
for try in 1 2 3; do
  export_heard "second$try"
  for name in "${kept[@]}"; do
    python3 "$tools" same "$work/$name.wav" "$work/second$try.wav" && { matched=1; break 2; }
  done
  if ! shift=$(python3 "$tools" shifted "$work/first.wav" "$work/second$try.wav"); then
    fail "a second export differs from the first"
    matched=1
    break
  fi
  echo "export second$try: the first's samples started $shift frames later by Ardour" >&2
  kept+=("second$try")
done
((matched)) || fail "no second export equals an earlier one in three tries (each shifted by Ardour)"

edited=$(run_lua edit)
echo "edit: $(tr '\n' ' ' <<< "$edited")"
[[ $(value loaded "$edited") == 5 ]] || fail "five presets did not load: $edited"
[[ $(value saved "$edited") == 1 ]] || fail "the session was not saved"

reopened=$(run_lua reopen)
echo "reopen: $reopened"
[[ $(value osc1pitch "$reopened") == 24576 ]] || fail "Osc1Pitch came back as $(value osc1pitch "$reopened"), set 24576 just before saving"

export_heard reopened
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
