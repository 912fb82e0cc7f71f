#!/usr/bin/env bash
# End-to-end: the sound server dies while the player is playing. The player must notice that the
# device no longer plays and end within a few seconds with a non-zero status and one line on
# standard error, instead of waiting forever. Stops after a few seconds of the song.
#
# Usage: player_stall_e2e.sh <player>
# Exit status 0 on success, 1 on a failed check, 77 when PulseAudio is not installed (skipped).
set -uo pipefail

PLAYER=$(realpath "${1:?player}")
LIMIT_S=8  # the player's 2 s stall time-out, with room for a busy machine
source "$(dirname "$0")/private_pulse.sh"

start_pulse
SDL_AUDIODRIVER=pulseaudio timeout 120 "$PLAYER" >"$WORK/player.out" 2>"$WORK/player.err" &
PLAYER_PID=$!
wait_for 60 bash -c 'pactl list short sink-inputs | grep -q .' || fail "the player did not start playing"
sleep 4  # past the pre-roll: the song is playing

echo "player_stall_e2e: killing the sound server while the player plays"
kill -9 "$PA_PID"
wait "$PA_PID" 2>/dev/null
PA_PID=""
killed=$(date +%s%N)
wait "$PLAYER_PID"
status=$?
PLAYER_PID=""
elapsed_ms=$((($(date +%s%N) - killed) / 1000000))
echo "  player exit status $status, $elapsed_ms ms after the server died; stderr:"
sed 's/^/    /' "$WORK/player.err"
[ $status -ne 0 ] && [ $status -ne 124 ] && [ $status -lt 128 ] || fail "exit status $status"
[ "$elapsed_ms" -le $((LIMIT_S * 1000)) ] || fail "the player took $elapsed_ms ms to notice"
[ "$(wc -l <"$WORK/player.err")" -eq 1 ] || fail "expected one line on standard error"
grep -q "stopped playing" "$WORK/player.err" || fail "the line does not say the device stopped"
echo "player_stall_e2e: passed"
