#!/usr/bin/env bash
# Drives the bash completion of orvex with the words of a command line and
# checks the candidates: commands, flags, account slugs from the data root as
# orvex would choose it, and the extractors' options and files. The zsh
# completion's data-root and slug helpers are checked the same way. With the
# orvex binary given, the commands and flags are compared with its own help.
# usage: completion_test.sh SOURCE_DIR [ORVEX]
set -uo pipefail
src=$1
orvex=${2:-}
fails=0
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# shellcheck source=/dev/null
source "$src/completions/orvex.bash"

# The candidates for a command line whose last word is being completed,
# sorted and joined by spaces.
candidates() {
  local fn=_orvex
  [[ $1 == orvex-* ]] && fn="_orvex_extractor $1"
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  $fn
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort | paste -sd' ' -
}

check() {
  local what=$1 got=$2 want=$3
  if [[ $got != "$want" ]]; then
    echo "FAIL: $what"
    echo "  got:  $got"
    echo "  want: $want"
    fails=$((fails + 1))
  fi
}

mkroot() {
  local root=$1
  shift
  mkdir -p "$root"
  for slug in "$@"; do
    mkdir -p "$root/$slug"
    echo 'currency = "EUR"' >"$root/$slug/account.toml"
  done
}

home=$scratch/home
mkdir -p "$home"
mkroot "$home/orvex" home-acct
mkroot "$scratch/flag" main card
mkdir -p "$scratch/flag/no-definition" "$scratch/flag/.hidden"
echo 'currency = "EUR"' >"$scratch/flag/.hidden/account.toml"
ln -s "$scratch/flag/main" "$scratch/flag/link"
echo x >"$scratch/flag/rules.toml"
mkroot "$scratch/env" env-acct
mkroot "$scratch/cfg" cfg-acct
mkroot "$home/tilde" tilde-acct
mkroot "$scratch/with space" spaced

export HOME=$home
unset ORVEX_ROOT XDG_CONFIG_HOME

check "commands by prefix" "$(candidates orvex re)" "rebuild reconcile report retag"
check "commands by another prefix" "$(candidates orvex ch)" "check"
check "help takes a command" "$(candidates orvex help r)" "rebuild reconcile report retag"
check "help takes one command" "$(candidates orvex help ls '')" ""
check "suggest flags" "$(candidates orvex suggest --)" "--accept --account --format --min-rows"
check "suggest formats" "$(candidates orvex suggest --format '')" "json text"
check "suggest accepts all" "$(candidates orvex suggest --accept a)" "all"
check "overrides actions" "$(candidates orvex overrides '')" "export import"
check "flags of web" "$(candidates orvex web --)" "--no-open --port"
check "rebuild flags" "$(candidates orvex rebuild -)" "--drop-missing"
check "overrides export flags" "$(candidates orvex overrides export -)" "--force"
check "overrides export file after --force" "$(candidates orvex overrides export --force "$scratch/fl")" "$scratch/flag"
check "commands after --root" "$(candidates orvex --root /x l)" "ls"
check "commands after --root=" "$(candidates orvex --root=/x a)" "accounts"
check "global flags" "$(candidates orvex --)" "--help --root --version"
check "import flags" "$(candidates orvex import -)" "--dry-run --force"
check "ls flags" "$(candidates orvex ls --)" \
  "--account --format --from --limit --month --period --search --to --untagged --why --wide"
check "ls flags by prefix" "$(candidates orvex ls --wide --u)" "--untagged"
check "report flags" "$(candidates orvex report '')" \
  "--account --by --chart --format --from --month --period --to"
check "accounts flags" "$(candidates orvex accounts -)" "--format --wide"
check "reconcile flags" "$(candidates orvex reconcile --)" "--account --format"
check "export flags" "$(candidates orvex export --)" "--format --from --to"
check "formats" "$(candidates orvex ls --format '')" "csv csv-safe json text tsv"
check "journal formats" "$(candidates orvex export --format=h)" "--format=hledger"
check "periods by prefix" "$(candidates orvex report --period last)" \
  "last-12-months last-month last-year"
check "by" "$(candidates orvex report --by = q)" "quarter"
check "no flags for retag" "$(candidates orvex retag -)" ""
check "no value suggested for --month" "$(candidates orvex ls --month '')" ""
check "no value suggested for --from" "$(candidates orvex ls --from '')" ""
check "--root takes directories" "$(candidates orvex --root "$scratch/fl")" "$scratch/flag"

check "default root" "$(candidates orvex ls --account '')" "home-acct"
check "--root on the line" "$(candidates orvex --root "$scratch/flag" ls --account '')" "card main"
check "--root= on the line" "$(candidates orvex --root="$scratch/flag" report --account m)" "main"
check "---root and the last of two" \
  "$(candidates orvex -root /nowhere ---root "$scratch/flag" ls --account '')" "card main"
check "--root split at =" \
  "$(candidates orvex --root = "$scratch/flag" ls --account '')" "card main"
check "--account= as one word" \
  "$(candidates orvex --root "$scratch/flag" ls --account=c)" "--account=card"
check "--account= split at =" \
  "$(candidates orvex --root "$scratch/flag" ls --account = '')" "card main"
check "--account= split, with a prefix" \
  "$(candidates orvex --root "$scratch/flag" ls -account = ma)" "main"
check "a root with a space" "$(candidates orvex --root "$scratch/with space" ls --account '')" \
  "spaced"
check "a missing root" "$(candidates orvex --root "$scratch/none" ls --account '')" ""

export ORVEX_ROOT=$scratch/env
check "ORVEX_ROOT" "$(candidates orvex ls --account '')" "env-acct"
check "--root over ORVEX_ROOT" "$(candidates orvex --root "$scratch/cfg" ls --account '')" \
  "cfg-acct"
export ORVEX_ROOT=

mkdir -p "$home/.config/orvex"
printf '# mine\ntitle = "x"\nroot = "%s" # the data\n[other]\nroot = "/nowhere"\n' \
  "$scratch/cfg" >"$home/.config/orvex/config.toml"
check "config file" "$(candidates orvex ls --account '')" "cfg-acct"
printf "Root = '~/tilde'\n" >"$home/.config/orvex/config.toml"
check "config file: any letter case, literal string, ~/" \
  "$(candidates orvex ls --account '')" "tilde-acct"
printf '[table]\nroot = "%s"\n' "$scratch/cfg" >"$home/.config/orvex/config.toml"
check "config file: root inside a table is not the root" \
  "$(candidates orvex ls --account '')" "home-acct"
export XDG_CONFIG_HOME=$scratch/xdg
mkdir -p "$XDG_CONFIG_HOME/orvex"
printf 'root = "%s"\n' "$scratch/with space" >"$XDG_CONFIG_HOME/orvex/config.toml"
check "XDG_CONFIG_HOME" "$(candidates orvex ls --account '')" "spaced"
rm "$XDG_CONFIG_HOME/orvex/config.toml"
check "XDG_CONFIG_HOME without a file: ~/.config is not read" \
  "$(candidates orvex ls --account '')" "home-acct"
unset XDG_CONFIG_HOME

mkdir -p "$scratch/st/sub"
touch "$scratch/st/a.ofx" "$scratch/st/b.QFX" "$scratch/st/c.qif" "$scratch/st/d.xml" \
  "$scratch/st/e.csv"
check "ofx files" "$(candidates orvex-ofx "$scratch/st/")" \
  "$scratch/st/a.ofx $scratch/st/b.QFX $scratch/st/sub"
check "qif files" "$(candidates orvex-qif "$scratch/st/")" "$scratch/st/c.qif $scratch/st/sub"
check "camt files" "$(candidates orvex-camt053 "$scratch/st/")" "$scratch/st/d.xml $scratch/st/sub"
check "qif options" "$(candidates orvex-qif --)" "--account --date-order --help --version"
check "qif date orders" "$(candidates orvex-qif --date-order '')" "dmy mdy"
check "ofx options" "$(candidates orvex-ofx -)" "--account --help --version"

if command -v zsh >/dev/null; then
  if ! zsh -n "$src/completions/_orvex"; then
    echo "FAIL: zsh syntax"
    fails=$((fails + 1))
  fi
  zsh_slugs() {
    HOME=$home zsh -fc 'source "$1"; _orvex_slugs "$(_orvex_data_root "$2")" | sort | paste -sd" " -' \
      zsh "$src/completions/_orvex" "$1"
  }
  check "zsh: --root" "$(zsh_slugs "$scratch/flag")" "card main"
  check "zsh: default root" "$(zsh_slugs '')" "home-acct"
  printf "root = '~/tilde'\n" >"$home/.config/orvex/config.toml"
  check "zsh: config file" "$(zsh_slugs '')" "tilde-acct"
  check "zsh: ORVEX_ROOT" "$(ORVEX_ROOT=$scratch/env zsh_slugs '')" "env-acct"
else
  echo "zsh not installed: zsh completion not checked"
fi

if [[ -n $orvex ]]; then
  # Every command of the usage text, and each command's flags as it lists them.
  cmds=$("$orvex" --help | awk '/^commands:/ { on = 1; next } on && /^  [a-z]/ { print $1 } on && /^$/ { exit }')
  check "commands as orvex lists them" "$(candidates orvex '')" \
    "$(printf '%s\n' $cmds | LC_ALL=C sort -u | paste -sd' ' -)"
  for cmd in $cmds; do
    listing=$("$orvex" --root "$scratch/flag" $cmd -h 2>&1)
    if [[ $listing != *"Usage of $cmd:"* ]]; then
      echo "orvex has no command $cmd yet: its flags not compared"
      continue
    fi
    flags=$(awk '/^  -/ { print "-" $1 }' <<<"$listing" | LC_ALL=C sort | paste -sd' ' -)
    check "flags of $cmd as orvex lists them" "$(candidates orvex $cmd --)" "$flags"
  done
fi

if ((fails > 0)); then
  echo "$fails checks failed"
  exit 1
fi
echo "all completion checks passed"
