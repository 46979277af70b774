#!/bin/sh
# Converts the bank's text export ("DATE  DESCRIPTION  AMOUNT" per line, with
# a title line and a closing balance line) into CSV for orvex.
set -eu
awk '
  $1 ~ /^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$/ {
    amount = $NF
    sub(/^\+/, "", amount)
    desc = ""
    for (i = 2; i < NF; i++) desc = desc (i > 2 ? " " : "") $i
    gsub(/"/, "\"\"", desc)
    printf "%s,\"%s\",%s\n", $1, desc, amount
  }
' "$1"
