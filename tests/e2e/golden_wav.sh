#!/usr/bin/env bash
# The carried song's WAV must have the recorded SHA-256. Checks the given file when it is there and
# newer than the renderer, else renders a fresh one in a scratch directory.
set -euo pipefail
renderer=$1
wav=$2
digest_file=$3
if [ ! -f "$wav" ] || [ "$renderer" -nt "$wav" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && "$renderer" >/dev/null)
  wav="$work/Corvalune.wav"
fi
expected=$(cut -d' ' -f1 "$digest_file")
actual=$(sha256sum "$wav" | cut -d' ' -f1)
if [ "$actual" != "$expected" ]; then
  echo "FAIL: Corvalune.wav has SHA-256 $actual, the recorded digest is $expected" >&2
  exit 1
fi
echo "Corvalune.wav matches its recorded digest $expected"
