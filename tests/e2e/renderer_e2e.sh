#!/usr/bin/env bash
# The renderer as a user runs it: exact standard output, the full-length file behind the canonical
# header, the same bytes as another run, and the failure path when the file cannot be created.
set -euo pipefail
renderer=$1
reference=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Success: exact messages and file.
expected="$work/expected.txt"
{
  printf 'Done\nRendering to wav...\n'
  for ((b = 0; b < 52920; b += 1000)); do printf '%d%%\n' $((b * 100 / 52920)); done
  printf 'Wave saved to Corvalune.wav\n'
} >"$expected"
mkdir "$work/ok"
(cd "$work/ok" && "$renderer" >"$work/out.txt") || fail "renderer exited with status $?"
cmp -s "$expected" "$work/out.txt" || { diff "$expected" "$work/out.txt" | head -20; fail "standard output differs"; }
wav="$work/ok/Corvalune.wav"
size=$(stat -c %s "$wav")
[ "$size" -eq 31752044 ] || fail "Corvalune.wav is $size bytes, not 31,752,044"
printf 'RIFF\x64\x7f\xe4\x01WAVEfmt \x10\x00\x00\x00\x01\x00\x02\x00\x44\xac\x00\x00\x10\xb1\x02\x00\x04\x00\x10\x00data\x40\x7f\xe4\x01' >"$work/header"
cmp -s -n 44 "$work/header" "$wav" || fail "the 44 header bytes differ"
[ "$(ls "$work/ok")" = "Corvalune.wav" ] || fail "files besides Corvalune.wav were left: $(ls "$work/ok")"
if [ -n "$reference" ] && [ -f "$reference" ]; then
  cmp -s "$reference" "$wav" || fail "this run's bytes differ from $reference"
  echo "identical to $reference"
fi

# Failure: the working directory is gone, so the file cannot be created.
mkdir "$work/gone"
status=0
(cd "$work/gone" && rmdir "$work/gone" && "$renderer" >"$work/fail.txt") || status=$?
[ "$status" -ne 0 ] || fail "an unwritable file must give a non-zero exit status"
[ "$(tail -n 1 "$work/fail.txt")" = "Error. Could not save wav." ] || fail "last line: $(tail -n 1 "$work/fail.txt")"
grep -q 'Wave saved' "$work/fail.txt" && fail "success reported after a failed write"
echo "renderer end-to-end: ok"
