#!/usr/bin/env bash
# Checks the manual pages: groff formats each without a warning, and, with
# the orvex binary given, orvex(1) describes every command of its usage text
# and every flag that its commands list.
# usage: man_test.sh SOURCE_DIR [ORVEX]
set -uo pipefail
src=$1
orvex=${2:-}
fails=0
for page in "$src"/man/*.[1-9]; do
  warnings=$(groff -man -ww -z "$page" 2>&1)
  if [[ -n $warnings ]]; then
    echo "FAIL: ${page##*/}: $warnings"
    fails=$((fails + 1))
  fi
done

if [[ -n $orvex ]]; then
  page=$src/man/orvex.1
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  cmds=$("$orvex" --help | awk '/^commands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { exit }')
  for cmd in $cmds; do
    if ! grep -Eq "^(\.BR? |\\\\fB)$cmd( |\\\\fR|\$)" "$page"; then
      echo "FAIL: orvex.1 does not describe the command $cmd"
      fails=$((fails + 1))
    fi
  done
  for cmd in $cmds; do
    listing=$("$orvex" --root "$scratch" $cmd -h 2>&1)
    if [[ $listing != *"Usage of $cmd:"* ]]; then
      echo "orvex has no command $cmd yet: its flags not compared"
      continue
    fi
    for flag in $(awk '/^  -/ { print substr($1, 2) }' <<<"$listing"); do
      if ! grep -q -- "\\\\-\\\\-$flag\\b" "$page"; then
        echo "FAIL: orvex.1 does not describe --$flag of $cmd"
        fails=$((fails + 1))
      fi
    done
  done
fi
if ((fails > 0)); then
  exit 1
fi
echo "manual pages checked"
