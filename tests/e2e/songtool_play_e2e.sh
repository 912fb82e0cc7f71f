#!/usr/bin/env bash
# End-to-end test of `songtool play` on a real sound server: a private PulseAudio daemon with a
# null sink, a recording of the sink's monitor while songtool plays a section of the example song,
# and a frame-by-frame comparison with `songtool render` of the same section. Also checks that it
# starts sounding within about a second and that SIGINT stops it with status 130.
#
# Usage: songtool_play_e2e.sh <songtool> <compare_recording> <song.yaml>
# Exit status 0 on success, 1 on a failed check, 77 when PulseAudio is not installed (skipped).
set -uo pipefail

SONGTOOL=$(realpath "${1:?songtool}")
COMPARE=$(realpath "${2:?compare_recording}")
SONG=$(realpath "${3:?song}")
SECTION=(--from 1 --to 2 --tail 1)

source "$(dirname "$0")/private_pulse.sh"

echo "songtool_play_e2e: rendering the section"
"$SONGTOOL" render "$SONG" "${SECTION[@]}" --format wav -o "$WORK/section.wav" 2>"$WORK/render.err" ||
  fail "render failed: $(cat "$WORK/render.err")"

echo "songtool_play_e2e: starting PulseAudio with a null sink"
start_pulse

record() {
  parec --raw --format=s16le --rate=44100 --channels=2 --device="$SINK.monitor" >"$1" &
  REC_PID=$!
  wait_for 20 bash -c 'pactl list short source-outputs | grep -q .' || fail "parec did not connect"
}

echo "songtool_play_e2e: recording while songtool plays ${SECTION[*]}"
record "$WORK/recording.raw"
start_ns=$(date +%s%N)
SDL_AUDIODRIVER=pulseaudio timeout 300 "$SONGTOOL" play "$SONG" "${SECTION[@]}" 2>"$WORK/play.err"
status=$?
elapsed_ms=$((($(date +%s%N) - start_ns) / 1000000))
echo "  play exit status $status after $elapsed_ms ms"
sed 's/^/    /' "$WORK/play.err"
[ $status -eq 0 ] || fail "play exited with status $status"
grep -q 'integrated' "$WORK/play.err" || fail "play printed no level report"
sleep 1
stop "$REC_PID"
REC_PID=""

echo "songtool_play_e2e: comparing the recording with the render"
"$COMPARE" "$WORK/section.wav" "$WORK/recording.raw" | sed 's/^/  /'
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "the recording is not the rendered section"

echo "songtool_play_e2e: SIGINT stops playing"
SDL_AUDIODRIVER=pulseaudio "$SONGTOOL" play "$SONG" 2>"$WORK/stopped.err" &
PLAYER_PID=$!
sleep 2
kill -INT "$PLAYER_PID"
wait "$PLAYER_PID"
status=$?
PLAYER_PID=""
[ $status -eq 130 ] || fail "play after SIGINT exited with status $status"
grep -q '^stopped' "$WORK/stopped.err" || fail "play after SIGINT did not say it stopped"
echo "songtool_play_e2e: passed"
