#!/usr/bin/env bash
# Writes vorn's manual page from the program's own help, so that it can never differ from what
# `vorn --help` and `vorn COMMAND --help` say: help2man turns the top-level help into the page,
# and every command's help is added as a section of its own.
# Usage: make-manpage.sh VORN_BINARY OUTPUT.1
set -euo pipefail
vorn="$1"
out="$2"
include="$(mktemp)"
trap 'rm -f "$include"' EXIT
commands=$("$vorn" --help | awk '/^Subcommands:/ { on = 1; next } on && NF { print $1 }')
{
  echo "[COMMANDS]"
  for command in $commands; do
    echo ".SS \"vorn $command\""
    echo ".nf"
    # Leading dots and backslashes would be read as roff requests and escapes.
    "$vorn" "$command" --help | sed -e 's/\\/\\e/g' -e 's/^\./\\\&./'
    echo ".fi"
  done
  echo "[FILES]"
  echo "/usr/share/doc/vorn holds the manual (cli.md), the song format, the patch library's notes"
  echo "and example songs."
  echo "[SEE ALSO]"
  echo "vorn-jack(1) is the JACK standalone; the LV2, CLAP and VST3 plugins are in /usr/lib/lv2,"
  echo "/usr/lib/clap and /usr/lib/vst3."
} >"$include"
help2man --no-info --no-discard-stderr --section=1 --source="vorn" \
  --name="render songs and MIDI files with the zk vorn synthesizer" \
  --include="$include" --output="$out" "$vorn"
