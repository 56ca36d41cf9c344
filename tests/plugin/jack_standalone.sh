#!/usr/bin/env bash
# The JACK standalone on a private dummy server: the server is started under a name of its own
# (JACK_DEFAULT_SERVER, so no other server is touched), vorn-jack joins it, vorn_jack_check plays
# a note and records it, and vorn-jack must exit cleanly (status 0) on SIGINT.
# Usage: jack_standalone.sh VORN_JACK VORN_JACK_CHECK
set -uo pipefail
standalone="$1"
check="$2"
export JACK_DEFAULT_SERVER="vorn-test-$$-$RANDOM"
export JACK_NO_AUDIO_RESERVATION=1
# In the sanitizer build: libjack, which DPF's bridge loads at run time and unloads at exit,
# leaves blocks behind that LeakSanitizer cannot trace to any module; the in-process hosts of
# the other plugin tests check our own code for leaks.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
log="$(mktemp -d)"
jackd_pid=""
vorn_pid=""
cleanup() {
  [[ -n $vorn_pid ]] && kill -KILL "$vorn_pid" 2>/dev/null
  [[ -n $jackd_pid ]] && kill -TERM "$jackd_pid" 2>/dev/null && wait "$jackd_pid" 2>/dev/null
  rm -rf "$log"
}
trap cleanup EXIT
fail() { echo "jack_standalone: $*" >&2; for f in "$log"/*; do echo "--- $f" >&2; cat "$f" >&2; done; exit 1; }

jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p 256 >"$log/jackd" 2>&1 &
jackd_pid=$!
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || fail "the dummy server did not start"

"$standalone" >"$log/vorn-jack" 2>&1 &
vorn_pid=$!
for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -qx 'vorn:events-in' && break; sleep 0.1; done
jack_lsp 2>/dev/null | grep -qx 'vorn:events-in' || fail "vorn-jack did not register its ports"

"$check" || fail "the note was not heard"

kill -INT "$vorn_pid"
for _ in $(seq 50); do kill -0 "$vorn_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$vorn_pid" 2>/dev/null && fail "vorn-jack did not exit within 5 s of SIGINT"
wait "$vorn_pid"
status=$?
vorn_pid=""
[[ $status -eq 0 ]] || fail "vorn-jack exited with status $status after SIGINT"
echo "jack_standalone: vorn-jack played and exited cleanly"
