# Shared by the player's end-to-end tests (sourced): a private PulseAudio daemon with a null sink,
# in its own runtime directory and home, so it neither meets nor disturbs any other; helpers to wait
# for a condition and to stop our own processes by id.
# Before sourcing: PLAYER set; after: WORK, SINK, start_pulse, stop, wait_for, fail, and the exit
# trap that stops PLAYER_PID, REC_PID and PA_PID.

SINK=corv_e2e_sink
for tool in pulseaudio parec pactl; do
  if ! command -v "$tool" >/dev/null; then
    echo "$(basename "$0"): $tool is not installed (scripts/bootstrap installs it); skipped"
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
  if [ -n "${KEEP_E2E_DIR:-}" ]; then echo "e2e: files kept in $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
  echo "$(basename "$0"): FAILED: $*"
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

mkdir -p "$WORK/run" "$WORK/home" "$WORK/render"
chmod 700 "$WORK/run"
export XDG_RUNTIME_DIR="$WORK/run" HOME="$WORK/home"
export PULSE_SERVER="unix:$WORK/run/pulse/native"
unset DISPLAY DBUS_SESSION_BUS_ADDRESS

# Starts the daemon (PA_PID) with the null sink as the default sink. The sink never rewinds: after a
# client's underrun a rewind re-renders what the monitor has partly recorded already, which loses or
# repeats frames of the recording that the client delivered correctly.
start_pulse() {
  pulseaudio --daemonize=no --system=false -n --exit-idle-time=-1 --disallow-exit \
    --use-pid-file=false --log-target=file:"$WORK/pulse.log" \
    --load="module-null-sink sink_name=$SINK format=s16le rate=44100 channels=2 norewinds=1" \
    --load="module-native-protocol-unix auth-anonymous=1" &
  PA_PID=$!
  wait_for 20 pactl info || fail "PulseAudio did not come up within 20 s"
  pactl set-default-sink "$SINK" || fail "cannot make $SINK the default sink"
  pactl list short sinks | grep -q "$SINK" || fail "no null sink"
}
