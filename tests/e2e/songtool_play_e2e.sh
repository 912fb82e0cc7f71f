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
SINK=corv_play_e2e_sink
SECTION=(--from 1 --to 2 --tail 1)

for tool in pulseaudio parec pactl; do
  if ! command -v "$tool" >/dev/null; then
    echo "songtool_play_e2e: $tool is not installed (scripts/bootstrap installs it); skipped"
    exit 77
  fi
done

WORK=$(mktemp -d /tmp/corv-play-e2e.XXXXXX)
PA_PID="" REC_PID="" PLAY_PID=""

stop() {  # stop one of our processes by id, waiting a little before insisting
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null
}
cleanup() {
  stop "$PLAY_PID"
  stop "$REC_PID"
  stop "$PA_PID"
  if [ -n "${KEEP_E2E_DIR:-}" ]; then echo "songtool_play_e2e: files kept in $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
  echo "songtool_play_e2e: FAILED: $*"
  [ -f "$WORK/pulse.log" ] && { echo "--- pulseaudio log (tail)"; tail -n 20 "$WORK/pulse.log"; }
  exit 1
}

wait_for() {
  local limit=$1
  shift
  local deadline=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

mkdir -p "$WORK/run" "$WORK/home"
chmod 700 "$WORK/run"
export XDG_RUNTIME_DIR="$WORK/run" HOME="$WORK/home"
export PULSE_SERVER="unix:$WORK/run/pulse/native"
unset DISPLAY DBUS_SESSION_BUS_ADDRESS

echo "songtool_play_e2e: rendering the section"
"$SONGTOOL" render "$SONG" "${SECTION[@]}" --format wav -o "$WORK/section.wav" 2>"$WORK/render.err" ||
  fail "render failed: $(cat "$WORK/render.err")"

echo "songtool_play_e2e: starting PulseAudio with a null sink"
pulseaudio --daemonize=no --system=false -n --exit-idle-time=-1 --disallow-exit \
  --use-pid-file=false --log-target=file:"$WORK/pulse.log" \
  --load="module-null-sink sink_name=$SINK format=s16le rate=44100 channels=2" \
  --load="module-native-protocol-unix auth-anonymous=1" &
PA_PID=$!
wait_for 20 pactl info || fail "PulseAudio did not come up within 20 s"
pactl set-default-sink "$SINK" || fail "cannot make $SINK the default sink"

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
PLAY_PID=$!
sleep 2
kill -INT "$PLAY_PID"
wait "$PLAY_PID"
status=$?
PLAY_PID=""
[ $status -eq 130 ] || fail "play after SIGINT exited with status $status"
grep -q '^stopped' "$WORK/stopped.err" || fail "play after SIGINT did not say it stopped"
echo "songtool_play_e2e: passed"
