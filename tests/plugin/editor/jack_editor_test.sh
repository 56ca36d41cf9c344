#!/bin/sh
# The editor of the JACK standalone (jack) or the LV2 editor inside jalv.gtk3 (lv2), on a
# private Xvfb and a private dummy JACK server, at scale SCALE (DPF_SCALE_FACTOR): the editor's
# window at its size, every section, knob and picture drawn, and a drag, a wheel turn and a
# typed value that reach the sound (jack_probe holds A4 and records the output level).
# jack_editor_test.sh jack|lv2 PLUGIN_DIR JACK_PROBE PLACES OUT [SCALE]; exit 1 on any failure.
set -u
# JACK servers of one user share state in /dev/shm; one that died holding it stops every later
# server from starting. Where it may (root, or user namespaces), the test gives itself a
# /dev/shm of its own.
if [ -z "${VORN_PRIVATE_SHM:-}" ] && command -v unshare >/dev/null &&
   unshare -m true 2>/dev/null; then
  exec env VORN_PRIVATE_SHM=1 unshare -m sh -c 'mount -t tmpfs tmpfs /dev/shm && exec sh "$0" "$@"' "$0" "$@"
fi
MODE=$1 DIR=$2 PROBE=$3 PLACES=$4 OUT=$5 S=${6:-1}
for tool in Xvfb xdotool convert compare xwininfo xdpyinfo jackd jack_lsp; do
  command -v $tool >/dev/null || { echo "SKIP: $tool missing"; exit 77; }
done
[ "$MODE" = lv2 ] && ! command -v jalv.gtk3 >/dev/null && { echo "SKIP: jalv.gtk3 missing"; exit 77; }
mkdir -p "$OUT"
. "$(dirname "$0")/common.sh"
XPID= JPID= PPID_= HPID=
trap 'kill $HPID $PPID_ $JPID $XPID 2>/dev/null' EXIT INT TERM
start_x
export DPF_SCALE_FACTOR=$S NO_AT_BRIDGE=1 JACK_NO_AUDIO_RESERVATION=1
export JACK_DEFAULT_SERVER="vorn-editor-$$"
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$OUT/jackd.log" 2>&1 &
JPID=$!
i=0; until jack_lsp >/dev/null 2>&1; do i=$((i + 1)); [ $i -gt 100 ] && { bad "jackd did not start"; finish; exit 1; }; sleep 0.1; done

if [ "$MODE" = jack ]; then
  "$DIR/bin/vorn-jack" >"$OUT/host.log" 2>&1 &
  HPID=$! CLIENT=vorn MIDI=vorn:events-in AUDIO=vorn:audio_out_1
else
  mkdir -p "$OUT/lv2" && ln -sfn "$DIR/lv2/vorn.lv2" "$OUT/lv2/vorn.lv2"
  LV2_PATH="$OUT/lv2" jalv.gtk3 --jack-name jvorn urn:kelvarosk:vorn >"$OUT/host.log" 2>&1 &
  HPID=$! CLIENT=jvorn MIDI=jvorn:lv2_events_in AUDIO=jvorn:lv2_audio_out_1
fi
i=0; until jack_lsp 2>/dev/null | grep -qx "$MIDI"; do
  i=$((i + 1)); [ $i -gt 150 ] && { jack_lsp >"$OUT/ports.txt" 2>&1; bad "$CLIENT did not register $MIDI"; finish; exit 1; }; sleep 0.1
done
# the editor's window: the one of the editor's size (the standalone's own, or inside jalv's)
WIN=
i=0; while [ -z "$WIN" ] && [ $i -lt 100 ]; do
  WIN=$(xwininfo -root -tree 2>/dev/null | awk -v size="$((EW * S))x$((EH * S))" '$0 ~ size "\\+" { print $1; exit }')
  i=$((i + 1)); sleep 0.1
done
check "$([ -n "$WIN" ] && echo 1 || echo 0)" "editor window ${WIN:-none} of $((EW * S))x$((EH * S)) shown"
[ -z "$WIN" ] && { xwininfo -root -tree >"$OUT/tree.txt" 2>&1; finish; exit 1; }
# With no window manager the standalone is centred for its 1x size and then grows: at 2x it
# would run off the screen.
[ "$MODE" = jack ] && xdotool windowmove "$WIN" 0 0 && sleep 0.3
"$PROBE" "$MIDI" "$AUDIO" 60 >"$OUT/probe.log" 2>&1 &
PPID_=$!
sleep 1.5
import -window "$WIN" "$OUT/before.png"
# the level now: the last quarter second the probe reported
level() { awk -F'rms=' '/^t=/ { r = $2 } END { print r }' "$OUT/probe.log"; }
r0=$(level)
X0=$(xwininfo -id "$WIN" | awk '/Absolute upper-left X/ { print $NF }')
Y0=$(xwininfo -id "$WIN" | awk '/Absolute upper-left Y/ { print $NF }')
drag Filter1Cut -160
sleep 1.2
import -window "$WIN" "$OUT/cut.png"
r1=$(level)
wheel Filter1Cut 5 20           # twenty notches down: the cutoff falls below the note
sleep 1.2
r2=$(level)
type_value Osc1Mix "-20 dB"     # oscillator 1 falls by 20 dB
sleep 1.2
import -window "$WIN" "$OUT/moved.png"
r3=$(level)
kill $PPID_; PPID_=
sections_drawn "$OUT/before.png"
check "$(gt "$r0" 0.005)" "the note sounds (rms $r0)"
check "$(gt "$r0" "$(awk -v a="$r1" 'BEGIN { print a * 1.5 }')")" "the cutoff drag reached the sound: rms $r0 -> $r1"
check "$(gt "$r1" "$(awk -v a="$r2" 'BEGIN { print a * 1.5 }')")" "the wheel reached the sound: rms $r1 -> $r2"
check "$(gt "$r2" "$(awk -v a="$r3" 'BEGIN { print a * 3 }')")" "the typed level reached the sound: rms $r2 -> $r3"
set -- $(picture Filter 0); c=$(changed "$OUT/before.png" "$OUT/cut.png" "$(crop "$@")")
check "$(gt "$c" 200)" "filter picture redrawn for the new cutoff ($c pixels changed)"
c=$(changed "$OUT/cut.png" "$OUT/moved.png" "$(knob_crop Osc1Mix)")
check "$(gt "$c" 30)" "Oscillator 1 level knob shows the typed value ($c pixels changed)"
finish
