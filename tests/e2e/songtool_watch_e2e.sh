#!/usr/bin/env bash
# End-to-end test of `songtool play --watch` on a real sound server: while a copy of the example
# song plays in a loop into a private PulseAudio null sink, the file is saved with a changed
# filter cutoff. The recording must hold the old song exactly up to some point after the start,
# then change, and what follows must not be the song started again at any order position (the
# position and every voice and tail go on).
#
# Usage: songtool_watch_e2e.sh <songtool> <compare_recording> <song.yaml>
# Exit status 0 on success, 1 on a failed check, 77 when PulseAudio is not installed (skipped).
set -uo pipefail

SONGTOOL=$(realpath "${1:?songtool}")
COMPARE=$(realpath "${2:?compare_recording}")
SOURCE=$(realpath "${3:?song}")

source "$(dirname "$0")/private_pulse.sh"

SONG="$WORK/song.yaml"
cp "$SOURCE" "$SONG"
grep -q 'cutoff: 2 kHz' "$SONG" || fail "the example song no longer has 'cutoff: 2 kHz' to change"
sed 's/cutoff: 2 kHz/cutoff: 500 Hz/' "$SONG" >"$WORK/new.yaml"

echo "songtool_watch_e2e: rendering the old song and the new one from each position"
"$SONGTOOL" render "$SONG" --blocks 4000 --format wav -o "$WORK/old.wav" 2>/dev/null ||
  fail "render of the old song failed"
restarts=()
for pos in 0 1 2; do
  "$SONGTOOL" render "$WORK/new.yaml" --from "$pos" --format wav -o "$WORK/restart$pos.wav" \
    2>/dev/null || fail "render of the new song from $pos failed"
  restarts+=("$WORK/restart$pos.wav")
done

echo "songtool_watch_e2e: starting PulseAudio with a null sink"
start_pulse
parec --raw --format=s16le --rate=44100 --channels=2 --device="$SINK.monitor" \
  >"$WORK/recording.raw" &
REC_PID=$!
wait_for 20 bash -c 'pactl list short source-outputs | grep -q .' || fail "parec did not connect"

echo "songtool_watch_e2e: playing in a loop, saving after 2.5 s"
SDL_AUDIODRIVER=pulseaudio "$SONGTOOL" play "$SONG" --loop --watch 2>"$WORK/play.err" &
PLAYER_PID=$!
sleep 2.5
# Saved as editors do: a new file renamed over the old one.
cp "$WORK/new.yaml" "$WORK/.song.yaml.tmp" && mv "$WORK/.song.yaml.tmp" "$SONG"
sleep 3
kill -INT "$PLAYER_PID"
wait "$PLAYER_PID"
status=$?
PLAYER_PID=""
sed 's/^/    /' "$WORK/play.err"
[ $status -eq 130 ] || fail "play exited with status $status"
grep -q 'playing the new' "$WORK/play.err" || fail "play did not take the saved song"
sleep 0.5
stop "$REC_PID"
REC_PID=""

echo "songtool_watch_e2e: comparing the recording with the renders"
"$COMPARE" --changed "$WORK/old.wav" "$WORK/recording.raw" "${restarts[@]}" | sed 's/^/  /'
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "the recording does not show the change as expected"
echo "songtool_watch_e2e: passed"
