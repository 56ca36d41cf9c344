#!/bin/bash
# Many exports of one Ardour session in a row, to catch a rare hang: the session of the Ardour
# test (one MIDI track playing vorn, one A4 note) exported COUNT times by ardour7-export, each
# with 30 s to finish; every export must equal the first bit for bit (one that differs is kept in
# TRACE_DIR with the first). A hung export's threads are traced with gdb into TRACE_DIR
# (NAME.gdb.txt) before it is killed, and the loop goes on.
# An export in which Ardour handed the plugin no note (the plugin's own count, VORN_NOTES_HEARD)
# is counted apart: silent through Ardour's exporter, not the plugin (docs/plugins.md), and so is
# one that holds the first's samples started a few frames off (Ardour's exporter too). The first
# export is made again until the plugin heard its note, as every other is compared with it.
# Prints one line an export (its time in ms, the notes the plugin heard) and a summary; exit 1
# when any export hung, failed or differed while the plugin heard its note. A measurement, not a
# ctest (50 exports take about three minutes).
# Ardour's two faults come about once in ten exports with the loop held to one processor
# (`taskset -c N ardour_export_loop.sh ...`), rarely on an idle machine with all of them.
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

export_heard export1
[[ $(notes_heard export1) == 0 ]] && exit 1
echo "export 1: $(notes_heard export1) notes heard"

hung=0 differed=0 unheard=0 shifted=0
for ((i = 2; i <= count; i++)); do
  before=$failures
  start=$(date +%s%N)
  export_session "export$i"
  ms=$((($(date +%s%N) - start) / 1000000))
  if ((failures > before)); then
    hung=$((hung + 1))
    echo "export $i: failed after $ms ms"
    continue
  fi
  heard=$(notes_heard "export$i")
  if ! python3 "$tools" same "$work/export1.wav" "$work/export$i.wav"; then
    cp "$work/export$i.wav" "$hang_traces/"
    [[ -e $hang_traces/export1.wav ]] || cp "$work/export1.wav" "$hang_traces/"
    from=$(python3 "$tools" parted "$work/export1.wav" "$work/export$i.wav")
    if [[ $heard == 0 ]]; then
      unheard=$((unheard + 1))
      echo "export $i differs from the first from frame $from: Ardour handed the plugin no note"
    elif shift=$(python3 "$tools" shifted "$work/export1.wav" "$work/export$i.wav"); then
      shifted=$((shifted + 1))
      echo "export $i is the first's samples started $shift frames later by Ardour"
    else
      differed=$((differed + 1))
      fail "export $i differs from the first from frame $from (the plugin heard ${heard:-?} notes)"
    fi
  fi
  echo "export $i: $ms ms, ${heard:-?} notes heard"
  rm -f "$work/export$i.wav"
done
echo "ardour_export_loop ($format): $count exports, $hung hung or failed, $differed differed" \
  "with the note heard, $unheard without a note from Ardour, $shifted started off by Ardour"
exit $((failures > 0))
