#!/bin/sh
# The editor in a small VST3 host (vst3gui) on a private Xvfb, at scale SCALE (DPF_SCALE_FACTOR,
# as a desktop's factor reaches it): the view inside the host's window at its size, every
# section, knob and picture drawn; a drag, a wheel turn and a typed value reach the host as
# begin_edit / perform_edit / end_edit with the values they mean; the host's automation
# (set_parameter_normalised) moves its knob; 50 attach/remove cycles leave nothing behind.
# vst3_editor_test.sh MODULE VST3GUI PLACES OUT [SCALE]; exit 1 on any failure.
set -u
MODULE=$1 HOST=$2 PLACES=$3 OUT=$4 S=${5:-1}
for tool in Xvfb xdotool convert compare xwininfo xdpyinfo; do
  command -v $tool >/dev/null || { echo "SKIP: $tool missing (xvfb xdotool imagemagick x11-utils)"; exit 77; }
done
mkdir -p "$OUT"
. "$(dirname "$0")/common.sh"
XPID= HPID=
trap 'kill $HPID $XPID 2>/dev/null' EXIT INT TERM
start_x
export DPF_SCALE_FACTOR=$S

rm -f "$OUT/ready"
MIX2=$(knob_id Osc2Mix)
"$HOST" "$MODULE" --seconds 9 --ready "$OUT/ready" --automate "$MIX2" 1.0 6.5 >"$OUT/host.log" 2>&1 &
HPID=$!
i=0; until [ -s "$OUT/ready" ]; do i=$((i + 1)); [ $i -gt 200 ] && break; sleep 0.05; done
read -r WIN W H <"$OUT/ready" || WIN=0
sleep 1
CHILD=$(xwininfo -id "$WIN" -children 2>/dev/null | awk '/^ +0x/ { print $1; exit }')
CG=$(xwininfo -id "${CHILD:-0}" 2>/dev/null | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
check "$([ "$CG" = "$((EW * S))x$((EH * S))" ] && [ "${W}x$H" = "$CG" ] && echo 1 || echo 0)" \
  "view ${CHILD:-none} inside the host's window is ${CG:-?}, get_size ${W}x$H (want $((EW * S))x$((EH * S)))"
import -window "$WIN" "$OUT/before.png"
eval "$(xdotool getwindowgeometry --shell "$WIN")"; X0=$X Y0=$Y
drag Filter1Cut -160
drag Osc1Shape 120
wheel Filter1Emph 4 5
type_value Release "1000 ms"
sleep 1.2
import -window "$WIN" "$OUT/moved.png"
while [ "$(grep -c '^automation' "$OUT/host.log")" = 0 ] && kill -0 $HPID 2>/dev/null; do sleep 0.1; done
sleep 0.5
import -window "$WIN" "$OUT/automated.png"
wait $HPID; HPID=
sections_drawn "$OUT/before.png"

# the VST3 id of parameter number INDEX, from the host's list
vid() { awk -v i="$1" '$1 == "param" && $2 == i { print $3 }' "$OUT/host.log"; }
last() { awk -v id="$(vid "$(knob_id "$1")")" '$1 == "perform_edit" && $2 == id { v = $4 } END { print v }' "$OUT/host.log"; }
for p in Filter1Cut Osc1Shape Filter1Emph Release; do
  id=$(vid "$(knob_id $p)")
  framed=$(awk -v id="$id" '$2 == id && $1 == "begin_edit" { b++ } $2 == id && $1 == "end_edit" { e++ }
                           END { print (b > 0 && b == e) ? 1 : 0 }' "$OUT/host.log")
  check "$([ -n "$(last $p)" ] && [ "$framed" = 1 ] && echo 1 || echo 0)" \
    "$p (id $id) edited between begin_edit and end_edit, last perform_edit $(last $p)"
done
check "$(awk -v v="$(last Filter1Cut)" 'BEGIN { exit !(v > 0.2 && v < 0.5) }' && echo 1 || echo 0)" "cutoff dragged down to $(last Filter1Cut)"
check "$(gt "$(last Osc1Shape)" 0.15)" "shape dragged up to $(last Osc1Shape)"
# 1000 ms is release byte 94 of 0..128
check "$(awk -v v="$(last Release)" 'BEGIN { exit !(v > 90 / 128 && v < 98 / 128) }' && echo 1 || echo 0)" \
  "typed \"1000 ms\" sent release $(last Release) (94/128 = 0.734)"
set -- $(picture Oscillator_1 0); c=$(changed "$OUT/before.png" "$OUT/moved.png" "$(crop "$@")")
check "$(gt "$c" 200)" "wave picture redrawn for the new shape ($c pixels changed)"
c=$(changed "$OUT/moved.png" "$OUT/automated.png" "$(knob_crop Osc2Mix)")
check "$(gt "$c" 30)" "host automation moved the Oscillator 2 level knob ($c pixels changed)"
check "$(grep -q '^PASSED' "$OUT/host.log" && echo 1 || echo 0)" "host run clean (its own checks)"

"$HOST" "$MODULE" --cycles 50 >"$OUT/cycles.log" 2>&1
check "$(grep -q '^PASSED' "$OUT/cycles.log" && echo 1 || echo 0)" "50 attach/remove cycles: $(grep -i 'fds flat' "$OUT/cycles.log")"
finish
