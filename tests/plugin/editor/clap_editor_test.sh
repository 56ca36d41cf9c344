#!/bin/sh
# The editor in a small CLAP host (clapgui) on a private Xvfb, at host scale SCALE (1 or 2):
#   the editor window is the host window's child at 1240x620 times the scale;
#   every section and picture is drawn;
#   a drag, a wheel turn and a typed value reach the host as parameter events and the plugin
#   (final values), the cutoff drag lowers the output level, the wave and filter pictures
#   change with their settings;
#   host automation of a parameter moves its knob on screen; the level meter shows the note;
#   50 open and close cycles leave file descriptors flat, no window behind and memory small.
# clap_editor_test.sh CLAP CLAPGUI PLACES OUT [SCALE]; exit 1 on any failure.
set -u
CLAP=$1 HOST=$2 PLACES=$3 OUT=$4 S=${5:-1}
for tool in Xvfb xdotool convert compare xwininfo xdpyinfo; do
  command -v $tool >/dev/null || { echo "SKIP: $tool missing (xvfb xdotool imagemagick x11-utils)"; exit 77; }
done
mkdir -p "$OUT"
. "$(dirname "$0")/common.sh"
XPID= HPID=
trap 'kill $HPID $XPID 2>/dev/null' EXIT INT TERM
start_x

CUT=$(knob_id Filter1Cut) SHAPE=$(knob_id Osc1Shape) EMPH=$(knob_id Filter1Emph)
REL=$(knob_id Release) MIX2=$(knob_id Osc2Mix)
rm -f "$OUT/ready"
# Osc2Mix to its top by automation at 6.5 s, after the mouse is done
"$HOST" "$CLAP" --scale "$S" --seconds 9 --ready "$OUT/ready" --automate "$MIX2" 32768 6.5 \
  >"$OUT/host.log" 2>&1 &
HPID=$!
i=0; until [ -s "$OUT/ready" ]; do i=$((i + 1)); [ $i -gt 200 ] && break; sleep 0.05; done
read -r WIN W H <"$OUT/ready" || WIN=0
sleep 1
CHILD=$(xwininfo -id "$WIN" -children 2>/dev/null | awk '/^ +0x/ { print $1; exit }')
CG=$(xwininfo -id "${CHILD:-0}" 2>/dev/null | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
check "$([ "$CG" = "$((EW * S))x$((EH * S))" ] && echo 1 || echo 0)" \
  "editor window ${CHILD:-none} inside the host's is ${CG:-?} (want $((EW * S))x$((EH * S)))"
import -window "$WIN" "$OUT/before.png"

eval "$(xdotool getwindowgeometry --shell "$WIN")"; X0=$X Y0=$Y
drag Filter1Cut -160
drag Osc1Shape 120
wheel Filter1Emph 4 5
type_value Release "1000 ms"
sleep 1.2
import -window "$WIN" "$OUT/moved.png"
sleep 0.5
import -window "$WIN" "$OUT/moved2.png"
while [ "$(grep -c '^automation' "$OUT/host.log")" = 0 ] && kill -0 $HPID 2>/dev/null; do sleep 0.1; done
sleep 0.5
import -window "$WIN" "$OUT/automated.png"
wait $HPID; HPID=
sections_drawn "$OUT/before.png"

for p in "Filter1Cut $CUT" "Osc1Shape $SHAPE" "Filter1Emph $EMPH" "Release $REL"; do
  set -- $p
  check "$(grep -q "^event param $2 = " "$OUT/host.log" && echo 1 || echo 0)" "$1 (id $2) sent to the host"
done
final() { awk -v id="$1" '$1 == "final" && $2 == id { print $NF }' "$OUT/host.log"; }
first() { awk -v id="$1" '$1 == "param" && $2 == id { print $NF }' "$OUT/host.log"; }
check "$(gt "$(first "$CUT")" "$(final "$CUT")")" "cutoff lowered in the plugin: $(first "$CUT") -> $(final "$CUT")"
check "$(gt "$(final "$SHAPE")" 5000)" "shape raised in the plugin: $(first "$SHAPE") -> $(final "$SHAPE")"
check "$(gt "$(final "$EMPH")" "$(first "$EMPH")")" "emphasis raised by the wheel: $(first "$EMPH") -> $(final "$EMPH")"
rel=$(final "$REL")
check "$(awk -v v="$rel" 'BEGIN { exit !(v >= 90 && v <= 98) }' && echo 1 || echo 0)" \
  "typed \"1000 ms\" set the release to $rel (the value whose text is nearest 1000 ms)"
r0=$(awk -F'rms=' '/^t=1.00 / { print $2 }' "$OUT/host.log")
r1=$(awk -F'rms=' '/^t=5.00 / { print $2 }' "$OUT/host.log")
check "$(gt "$r0" "$(awk -v a="$r1" 'BEGIN { print a * 1.5 }')")" "output level followed the cutoff: rms $r0 -> $r1"
set -- $(picture Oscillator_1 0); c=$(changed "$OUT/before.png" "$OUT/moved.png" "$(crop "$@")")
check "$(gt "$c" 200)" "wave picture redrawn for the new shape ($c pixels changed)"
set -- $(picture Filter 0); c=$(changed "$OUT/before.png" "$OUT/moved.png" "$(crop "$@")")
check "$(gt "$c" 200)" "filter picture redrawn for the new cutoff ($c pixels changed)"
c=$(changed "$OUT/before.png" "$OUT/moved.png" "$(knob_crop Filter1Cut)")
check "$(gt "$c" 30)" "cutoff knob redrawn after the drag ($c pixels changed)"
c=$(changed "$OUT/moved2.png" "$OUT/automated.png" "$(knob_crop Osc2Mix)")
check "$(gt "$c" 30)" "host automation moved the Oscillator 2 level knob ($c pixels changed)"
set -- $(awk '$1 == "meter" { print $4, $5 - 14, $2, $3 }' "$OUT/places.txt")
f=$(ink "$OUT/before.png" "$(crop "$@")" "$SCREEN_COLOUR")
check "$(gt "$f" 0.1)" "the level meter shows the held note ($f of its bar area lit)"
check "$(grep -q '^PASSED' "$OUT/host.log" && echo 1 || echo 0)" "host run clean (its own checks)"

"$HOST" "$CLAP" --scale "$S" --cycles 50 >"$OUT/cycles.log" 2>&1
check "$(grep -q '^PASSED' "$OUT/cycles.log" && echo 1 || echo 0)" \
  "50 open/close cycles: $(grep '^cycles' "$OUT/cycles.log")"
finish
