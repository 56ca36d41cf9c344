# Shared by the editor's screen tests: a private Xvfb, ok/FAIL lines, pixel measures, and the
# editor's own layout (from editor_places) so that the tests look and click where the controls
# are. Source it with PLACES (the editor_places program), OUT (a folder) and S (the scale) set.
pass=0 fail=0
ok()  { echo "ok   - $*"; pass=$((pass + 1)); }
bad() { echo "FAIL - $*"; fail=$((fail + 1)); }
check() { if [ "$1" = 1 ]; then shift; ok "$@"; else shift; bad "$@"; fi; }
gt() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }' && echo 1 || echo 0; }
finish() { echo "$pass passed, $fail failed"; [ "$fail" = 0 ]; }

# The editor's background colours: a section's panel and a picture's screen.
PANEL_COLOUR='rgb(42,46,52)' SCREEN_COLOUR='rgb(18,20,23)'
# share of pixels in a crop (WxH+X+Y, screen pixels) that differ from colour $3
ink() { convert "$1" -crop "$2" +repage -fuzz 4% -fill black -opaque "$3" -fill white +opaque black \
          -colorspace gray -format '%[fx:mean]' info:; }
# pixels that differ between two shots inside a crop
changed() { compare -metric AE -fuzz 2% -crop "$3" "$1" "$2" null: 2>&1 | awk '{ print $1 }'; }

"$PLACES" >"$OUT/places.txt"
# knob SYMBOL -> "X Y" of its dial's centre in editor units
knob() { awk -v s="$1" '$1 == "knob" && $3 == s { print $4, $5 }' "$OUT/places.txt"; }
knob_id() { awk -v s="$1" '$1 == "knob" && $3 == s { print $2 }' "$OUT/places.txt"; }
# picture SECTION N -> "W H X Y" in editor units
picture() { awk -v s="$1" -v n="$2" '$1 == "picture" && $2 == s && $3 == n { print $6, $7, $4, $5 }' "$OUT/places.txt"; }
# a crop of W H X Y (editor units) at the scale, offset by the editor's place OX OY in the shot
crop() { echo "$(($1 * S))x$(($2 * S))+$(($3 * S + ${OX:-0}))+$(($4 * S + ${OY:-0}))"; }
# the 40x40 square around a knob's dial
knob_crop() { set -- $(knob "$1"); crop 40 40 $(($1 - 20)) $(($2 - 20)); }
read -r _ EW EH <"$OUT/places.txt"

# The server picks a free display itself (-displayfd), so tests that run side by side never
# share one.
start_x() {
  rm -f "$OUT/display"
  Xvfb -displayfd 5 -screen 0 2600x1400x24 -nolisten tcp 5>"$OUT/display" >"$OUT/xvfb.log" 2>&1 &
  XPID=$!
  i=0; until [ -s "$OUT/display" ]; do
    i=$((i + 1)); [ $i -gt 100 ] && { echo "FAIL - Xvfb did not start"; exit 1; }; sleep 0.05
  done
  export DISPLAY=:$(head -1 "$OUT/display")
  i=0; until xdpyinfo >/dev/null 2>&1; do
    i=$((i + 1)); [ $i -gt 100 ] && { echo "FAIL - Xvfb did not answer"; exit 1; }; sleep 0.05
  done
}

# the editor's own checks on one screenshot: every section's title, every knob and every picture
# has drawing
sections_drawn() {
  awk '$1 == "section" { print $2, $3, $4 }' "$OUT/places.txt" | while read -r name x y; do
    f=$(ink "$1" "$(crop 60 16 "$x" "$y")" "$PANEL_COLOUR")
    check "$(gt "$f" 0.05)" "section $name has its title ($f of its pixels not panel)"
  done
  n=0 low=
  while read -r index symbol; do
    f=$(ink "$1" "$(knob_crop "$symbol")" "$PANEL_COLOUR")
    [ "$(gt "$f" 0.15)" = 1 ] && n=$((n + 1)) || low="$low $symbol($f)"
  done <<KNOBS
$(awk '$1 == "knob" { print $2, $3 }' "$OUT/places.txt")
KNOBS
  total=$(grep -c '^knob' "$OUT/places.txt")
  check "$([ "$n" = "$total" ] && echo 1 || echo 0)" "all $total knobs drawn ($n with ink;${low:- none without})"
  awk '$1 == "picture" { print $2, $3, $4, $5, $6, $7 }' "$OUT/places.txt" | while read -r name n x y w h; do
    f=$(ink "$1" "$(crop "$w" "$h" "$x" "$y")" "$SCREEN_COLOUR")
    check "$(gt "$f" 0.01)" "picture $n of $name drawn ($f)"
  done
}

# mouse actions in editor units, the editor's top-left at screen X0 Y0
drag() {  # SYMBOL DY (up positive)
  set -- $(knob "$1") "$2"
  x=$((X0 + $1 * S)); y=$((Y0 + $2 * S)); dy=$(($3 * S / 4))
  xdotool mousemove $x $y sleep 0.1 mousedown 1 sleep 0.05 mousemove $x $((y - dy)) sleep 0.05 \
    mousemove $x $((y - 2 * dy)) sleep 0.05 mousemove $x $((y - 3 * dy)) sleep 0.05 \
    mousemove $x $((y - 4 * dy)) sleep 0.1 mouseup 1
}
wheel() {  # SYMBOL CLICKS (4 up, 5 down) N
  set -- $(knob "$1") "$2" "$3"
  xdotool mousemove $((X0 + $1 * S)) $((Y0 + $2 * S)) sleep 0.1 click --repeat "$4" --delay 50 "$3"
}
type_value() {  # SYMBOL TEXT
  p=$(knob "$1"); t=$2; set -- $p
  xdotool mousemove $((X0 + $1 * S)) $((Y0 + $2 * S)) sleep 0.1 click 3 sleep 0.1
  printf '%s' "$t" | xdotool type --delay 30 --file -   # from a file: text may start with "-"
  xdotool key Return
}
