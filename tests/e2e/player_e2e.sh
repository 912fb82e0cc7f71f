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
SINK=corv_e2e_sink
RUN=("$PLAYER")
case "$PLAYER" in *.exe) RUN=(wine "$PLAYER") ;; esac

for tool in pulseaudio parec pactl; do
  if ! command -v "$tool" >/dev/null; then
    echo "player_e2e: $tool is not installed (scripts/bootstrap installs it); skipped"
    exit 77
  fi
done

WORK=$(mktemp -d /tmp/corv-player-e2e.XXXXXX)
PA_PID="" REC_PID="" PLAYER_PID=""

stop() {  # stop one of our processes by id, waiting a little before insisting
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null
}
cleanup() {
  stop "$PLAYER_PID"
  stop "$REC_PID"
  stop "$PA_PID"
  if [ -n "${KEEP_E2E_DIR:-}" ]; then echo "player_e2e: files kept in $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
  echo "player_e2e: FAILED: $*"
  [ -f "$WORK/pulse.log" ] && { echo "--- pulseaudio log (tail)"; tail -n 20 "$WORK/pulse.log"; }
  exit 1
}

# wait_for <seconds> <command...>: polls the command every 0.2 s until it succeeds or time is up.
wait_for() {
  local limit=$1
  shift
  local deadline=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

# A private server: its own runtime directory and home, so it neither meets nor disturbs any other.
mkdir -p "$WORK/run" "$WORK/home" "$WORK/render"
chmod 700 "$WORK/run"
export XDG_RUNTIME_DIR="$WORK/run" HOME="$WORK/home"
export PULSE_SERVER="unix:$WORK/run/pulse/native"
unset DISPLAY DBUS_SESSION_BUS_ADDRESS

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
pulseaudio --daemonize=no --system=false -n --exit-idle-time=-1 --disallow-exit \
  --use-pid-file=false --log-target=file:"$WORK/pulse.log" \
  --load="module-null-sink sink_name=$SINK format=s16le rate=44100 channels=2" \
  --load="module-native-protocol-unix auth-anonymous=1" &
PA_PID=$!
wait_for 20 pactl info || fail "PulseAudio did not come up within 20 s"
pactl set-default-sink "$SINK" || fail "cannot make $SINK the default sink"
pactl list short sinks | grep -q "$SINK" || fail "no null sink"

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
"$COMPARE" "$WORK/render/Corvalune.wav" "$WORK/recording.raw" | sed 's/^/  /'
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "the recording is not the song"
echo "player_e2e: passed"
