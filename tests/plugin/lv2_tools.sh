#!/usr/bin/env bash
# The LV2 bundle through the LV2 tools: lv2_validate (with the MOD namespace that DPF writes)
# must report no error line, since a Turtle error still ends in "Found 0 errors" and exit 0;
# the module must export lv2_descriptor alone; lv2ls must list vorn and lv2info must describe
# its 73 parameters (the machine's 70, the velocity sensitivity and the reverb and chorus sends)
# and two outputs.
# Usage: lv2_tools.sh LV2_DIR MOD_NAMESPACE_TTL PATCHES_DIR
set -uo pipefail
lv2_dir="$1"
mod_ttl="$2"
uri="urn:kelvarosk:vorn"
failed=0
fail() { echo "lv2_tools: $*" >&2; failed=1; }

report="$(lv2_validate "$mod_ttl" "$lv2_dir"/vorn.lv2/*.ttl 2>&1)" || fail "lv2_validate exited non-zero"
if grep -q '^error' <<<"$report"; then
  grep -A3 '^error' <<<"$report" >&2
  fail "lv2_validate reports errors"
fi
grep -q '^Found 0 errors' <<<"$report" || fail "lv2_validate did not finish: $(tail -1 <<<"$report")"

# The module exports what a host looks up and nothing else (DPF's TTL generator hook stays in
# the build folder).
exports="$(nm -D --defined-only "$lv2_dir"/vorn.lv2/vorn_dsp.so | awk '$2 ~ /^[TDBRW]$/ {print $3}')"
[[ $exports == lv2_descriptor ]] || fail "vorn_dsp.so exports $(tr '\n' ' ' <<<"$exports")"

export LV2_PATH="$lv2_dir"
lv2ls | grep -qx "$uri" || fail "lv2ls does not list $uri"
info="$(lv2info "$uri" 2>&1)" || fail "lv2info failed"
controls="$(grep -c 'lv2core#ControlPort' <<<"$info")"
[[ $controls -eq 73 ]] || fail "lv2info shows $controls control ports, expected 73"
outputs="$(grep -c 'lv2core#AudioPort' <<<"$info")"
[[ $outputs -eq 2 ]] || fail "lv2info shows $outputs audio ports, expected 2"
grep -q 'Symbol: *Filter1Mode' <<<"$info" || fail "lv2info shows no Filter1Mode port"
# Controls people can read: names in words, filed in sections, symbols the machine's names;
# scale points only for the five three-way choices (LFO waves, filter mode), never a label per
# value of a slider.
port() { sed -n "/Symbol: *$1\$/,/^\s*\$/p" <<<"$info"; }
grep -q 'Name: *Filter mode$' <<<"$(port Filter1Mode)" || fail "Filter1Mode is not named Filter mode"
grep -q 'Group: .*portGroup_filter$' <<<"$(port Filter1Mode)" || fail "Filter1Mode is not in the filter group"
grep -q 'Name: *Oscillator 2 double pitch, linear$' <<<"$(port Osc2DblPitchLin)" ||
  fail "Osc2DblPitchLin is not named in words"
scaled="$(grep -c 'Scale Points:' <<<"$info")"
[[ $scaled -eq 5 ]] || fail "$scaled ports have scale points, expected the 5 three-way choices"
points="$(grep -cE '^\s+[0-9]+ = "' <<<"$info")"
[[ $points -eq 15 ]] || fail "$points scale points, expected 3 for each of the 5 choices"
# The factory patches as presets: Init (the defaults) and one per patch file, Acid Bass among them.
patches="$(ls "$3"/*.vpatch | wc -l)"
presets="$(sed -n '/Presets:/,/Port 0:/p' <<<"$info" | grep -cv 'Presets:\|Port 0:\|^\s*$')"
[[ $presets -eq $((patches + 1)) ]] || fail "lv2info lists $presets presets for Init and $patches factory patches"
grep -q 'Acid Bass' <<<"$info" || fail "lv2info lists no Acid Bass preset"
exit $failed
