#!/usr/bin/env bash
# The renderer as a user runs it: exact standard output, the full-length file behind the canonical
# header, the same bytes as another run, and the failure path when the file cannot be created.
# A renderer.exe runs under Wine (scripts/wine_tests prepares its prefix); its standard output is
# in text mode, so its lines end in CR LF as every Windows console program's do.
set -euo pipefail
renderer=$1
reference=${2:-}
run=("$renderer")
eol='\n'
case "$renderer" in *.exe) run=(wine "$renderer") eol='\r\n' ;; esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Success: exact messages and file.
expected="$work/expected.txt"
{
  printf "Done$eol"
  printf "Rendering to wav...$eol"
  for ((b = 0; b < 52920; b += 1000)); do printf "%d%%$eol" $((b * 100 / 52920)); done
  printf "Wave saved to Corvalune.wav$eol"
} >"$expected"
mkdir "$work/ok"
(cd "$work/ok" && "${run[@]}" >"$work/out.txt") || fail "renderer exited with status $?"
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

# Failure: the file cannot be created, because the working directory is gone (not under Wine,
# which needs its working directory) or because a directory of that name is in the way.
check_failure() {  # <directory to run in> [remove it first]
  local status=0
  (cd "$1" && { [ -z "${2:-}" ] || rmdir "$1"; } && "${run[@]}" >"$work/fail.txt") || status=$?
  [ "$status" -ne 0 ] || fail "an unwritable file must give a non-zero exit status"
  [ "$(tail -n 1 "$work/fail.txt" | tr -d '\r')" = "Error. Could not save wav." ] ||
    fail "last line: $(tail -n 1 "$work/fail.txt")"
  if grep -q 'Wave saved' "$work/fail.txt"; then fail "success reported after a failed write"; fi
}
if [ "${run[0]}" != wine ]; then
  mkdir "$work/gone"
  check_failure "$work/gone" remove
fi
mkdir -p "$work/blocked/Corvalune.wav"
check_failure "$work/blocked"
[ "$(ls "$work/blocked")" = "Corvalune.wav" ] || fail "files were left beside the failed one: $(ls "$work/blocked")"
echo "renderer end-to-end: ok"
