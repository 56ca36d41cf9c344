#!/bin/bash
# Many exports of one Ardour session in a row, to catch a rare hang: the session of the Ardour
# test (one MIDI track playing vorn, one A4 note) exported COUNT times by ardour7-export, each
# with 30 s to finish; every export must equal the first bit for bit (one that differs is kept in
# TRACE_DIR with the first). A hung export's threads are traced with gdb into TRACE_DIR
# (NAME.gdb.txt) before it is killed, and the loop goes on.
# Prints one line an export (its time in ms) and a summary; exit 1 when any export hung, failed
# or differed. A measurement, not a ctest (50 exports take about three minutes).
# Usage: ardour_export_loop.sh FORMAT PLUGIN_TREE COUNT [TRACE_DIR]
set -u
format=$1
tree=$(realpath "$2")
count=$3
hang_traces=$(realpath "${4:-.}")
tools=$(dirname "$(realpath "$0")")/ardour_tools.py
lua=$(dirname "$(realpath "$0")")/ardour_session.lua

source "$(dirname "$(realpath "$0")")/ardour_setup.sh"

created=$(run_lua create)
[[ $(value created "$created") == 1 ]] || { echo "ardour_export_loop ($format): no session" >&2; exit 1; }
python3 "$tools" region "$session" session || exit 1

hung=0 differed=0
for ((i = 1; i <= count; i++)); do
  before=$failures
  start=$(date +%s%N)
  export_session "export$i"
  ms=$((($(date +%s%N) - start) / 1000000))
  if ((failures > before)); then
    hung=$((hung + 1))
    echo "export $i: failed after $ms ms"
    continue
  fi
  if ((i > 1)) && ! python3 "$tools" same "$work/export1.wav" "$work/export$i.wav"; then
    differed=$((differed + 1))
    cp "$work/export$i.wav" "$hang_traces/"
    [[ -e $hang_traces/export1.wav ]] || cp "$work/export1.wav" "$hang_traces/"
    fail "export $i differs from the first from frame $(python3 "$tools" parted "$work/export1.wav" "$work/export$i.wav")"
  fi
  echo "export $i: $ms ms"
  ((i > 1)) && rm -f "$work/export$i.wav"
done
echo "ardour_export_loop ($format): $count exports, $hung hung or failed, $differed differed"
exit $((failures > 0))
