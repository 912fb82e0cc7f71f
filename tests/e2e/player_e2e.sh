#!/usr/bin/env bash
# End-to-end test of the player on a real sound server: a private PulseAudio daemon with a null
# sink, a recording of the sink's monitor while the player plays the whole song, and a frame-by-
# frame comparison with the renderer's WAV file.
#
# Usage: player_e2e.sh <player> <renderer> <compare_recording>
# A player.exe plays under Wine, through its DirectSound into the same daemon (scripts/wine_tests
# prepares the Wine prefix).
# Exit status 0 on success, 1 on a failed check, 77 when PulseAudio is not installed (skipped).
set -uo pipefail

PLAYER=$(realpath "${1:?player}")
RENDERER=$(realpath "${2:?renderer}")
COMPARE=$(realpath "${3:?compare_recording}")
RUN=("$PLAYER")
case "$PLAYER" in *.exe) RUN=(wine "$PLAYER") ;; esac
source "$(dirname "$0")/private_pulse.sh"

# Without a sound device the player says so in one line and fails; it never hangs or crashes.
check_no_device() {
  local what=$1
  shift
  local start=$SECONDS err status
  err=$(cd "$WORK/render" && env "$@" timeout 600 "${RUN[@]}" 2>&1 >/dev/null)
  status=$?
  [ $status -ne 0 ] && [ $status -ne 124 ] && [ $status -lt 128 ] ||
    fail "player with $what exited with status $status"
  [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "player with $what: expected one line on stderr, got: $err"
  echo "  $what: exit status $status, stderr: $err ($((SECONDS - start)) s)"
}
echo "player_e2e: missing sound device"
if [ "${RUN[0]}" = wine ]; then
  check_no_device "no sound server"  # the daemon is not started yet
else
  check_no_device "no audio driver" SDL_AUDIODRIVER=no-such-driver
  check_no_device "no sound server" SDL_AUDIODRIVER=pulseaudio
fi

echo "player_e2e: rendering the reference WAV"
start=$SECONDS
(cd "$WORK/render" && timeout 1200 "$RENDERER" >"$WORK/renderer.out") || fail "renderer failed"
[ -f "$WORK/render/Corvalune.wav" ] || fail "renderer wrote no Corvalune.wav"
echo "  rendered in $((SECONDS - start)) s"

echo "player_e2e: starting PulseAudio with a null sink"
start_pulse

# One play of the whole song, recorded and compared with the WAV; returns 1 when they differ.
play_once() {
  echo "player_e2e: recording $SINK.monitor while the player plays"
  parec --raw --format=s16le --rate=44100 --channels=2 --device="$SINK.monitor" >"$WORK/recording.raw" &
  REC_PID=$!
  wait_for 20 bash -c 'pactl list short source-outputs | grep -q .' || fail "parec did not connect"

  start_ns=$(date +%s%N)
  SDL_AUDIODRIVER=pulseaudio timeout 900 "${RUN[@]}" >"$WORK/player.out" 2>"$WORK/player.err" &
  PLAYER_PID=$!
  wait "$PLAYER_PID"
  status=$?
  PLAYER_PID=""
  elapsed_ms=$((($(date +%s%N) - start_ns) / 1000000))
  echo "  player exit status $status after $((elapsed_ms / 1000)).$(printf '%03d' $((elapsed_ms % 1000))) s"
  [ -s "$WORK/player.err" ] && { echo "  player stderr:"; sed 's/^/    /' "$WORK/player.err"; }
  [ $status -eq 0 ] || fail "player exited with status $status"

  sleep 1  # whatever the server still had in flight reaches the monitor
  stop "$REC_PID"
  REC_PID=""

  echo "player_e2e: comparing the recording with Corvalune.wav"
  "$COMPARE" "$WORK/render/Corvalune.wav" "$WORK/recording.raw" ${COMPARE_OPTIONS:-} >"$WORK/compare.txt"
  local result=$?
  sed 's/^/  /' "$WORK/compare.txt"
  [ $result -eq 0 ]
}

play_once || fail "the recording is not the song"
echo "player_e2e: passed"
