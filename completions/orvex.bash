# bash completion for orvex and its extractors orvex-ofx, orvex-qif and
# orvex-camt053: commands, the flags of each command, and the account slugs
# of the data root for --account. The data root is found the way orvex finds
# it: --root on the line, else $ORVEX_ROOT, else the root key of the user
# configuration file, else ~/orvex.

# The root key of the top level of a config.toml (exact key first, then any
# letter case), unescaped.
# Every command, for the command word and for help.
_orvex_commands="tui import retag ls report accounts parsers config check reconcile help export rebuild overrides suggest web transfers"

_orvex_config_root() {
  awk '
    /^[ \t]*\[/ { exit }
    match($0, /^[ \t]*[A-Za-z0-9_-]+[ \t]*=/) {
      key = $0; sub(/^[ \t]*/, "", key); sub(/[ \t]*=.*$/, "", key)
      if (tolower(key) != "root") next
      val = $0; sub(/^[^=]*=[ \t]*/, "", val)
      q = substr(val, 1, 1); val = substr(val, 2); out = ""
      if (q == "\047") { sub(/\047.*$/, "", val); out = val }
      else if (q == "\"") {
        for (i = 1; i <= length(val); i++) {
          c = substr(val, i, 1)
          if (c == "\"") break
          if (c == "\\") { i++; c = substr(val, i, 1); if (c == "t") c = "\t" }
          out = out c
        }
      } else next
      if (key == "root") { exact = out; has_exact = 1 }
      else if (!has_fold) { fold = out; has_fold = 1 }
    }
    END { if (has_exact) print exact; else if (has_fold) print fold }
  ' "$1" 2>/dev/null
}

# The data root for a --root value (possibly empty).
_orvex_data_root() {
  local root=$1 cfg
  [[ -z $root ]] && root=${ORVEX_ROOT-}
  if [[ -z $root ]]; then
    if [[ -n ${XDG_CONFIG_HOME-} ]]; then
      cfg=$XDG_CONFIG_HOME/orvex/config.toml
    else
      cfg=$HOME/.config/orvex/config.toml
    fi
    [[ -f $cfg ]] && root=$(_orvex_config_root "$cfg")
  fi
  [[ -z $root ]] && root=$HOME/orvex
  if [[ $root == "~" ]]; then
    root=$HOME
  elif [[ $root == "~/"* ]]; then
    root=$HOME/${root#\~/}
  fi
  printf '%s\n' "$root"
}

# The account slugs of a data root: folders (not links, not hidden) that hold
# an account.toml.
_orvex_slugs() {
  local d
  for d in "$1"/*/; do
    d=${d%/}
    [[ -L $d || ! -f $d/account.toml ]] && continue
    printf '%s\n' "${d##*/}"
  done
}

# COMP_WORDS with "--flag" "=" "value" joined back into one word; sets
# _orvex_w and _orvex_cw (the index of the word being completed).
_orvex_join_words() {
  _orvex_w=()
  _orvex_cw=0
  local i w n
  for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
    w=${COMP_WORDS[i]}
    n=${#_orvex_w[@]}
    if ((n > 1)) && [[ $w == "=" && ${_orvex_w[n - 1]} == -* ]]; then
      _orvex_w[n - 1]+=$w
    elif ((n > 1)) && [[ ${COMP_WORDS[i - 1]} == "=" && ${_orvex_w[n - 1]} == -*= ]]; then
      _orvex_w[n - 1]+=$w
    else
      _orvex_w+=("$w")
    fi
    ((i == COMP_CWORD)) && _orvex_cw=$((${#_orvex_w[@]} - 1))
  done
}

# COMPREPLY from the candidates (after the first two arguments) that begin
# with $1, each preceded by $2. Candidates may hold spaces.
_orvex_reply() {
  local cur=$1 prefix=$2 c
  shift 2
  COMPREPLY=()
  for c in "$@"; do
    [[ $c == "$cur"* ]] && COMPREPLY+=("$prefix$c")
  done
}

# Completes the value of a "--flag=value" word $1 from the other arguments.
# When bash split the word at "=", the reply replaces only the value.
_orvex_reply_value() {
  local cur=$1 head=${1%%=*}=
  shift
  [[ ${COMP_WORDS[COMP_CWORD]} == "$cur" ]] || head=""
  _orvex_reply "${cur#*=}" "$head" "$@"
}

# The fixed values of a command's flag, one a line; none for free values.
_orvex_values() {
  case $1:$2 in
    export:format) printf '%s\n' ledger hledger beancount ;;
    suggest:format) printf '%s\n' text json ;;
    suggest:accept) printf '%s\n' all ;;
    *:format) printf '%s\n' text csv csv-safe tsv json ;;
    *:by) printf '%s\n' month quarter year ;;
    *:period) printf '%s\n' this-month last-month this-year last-year last-12-months ;;
  esac
}

_orvex() {
  local -a _orvex_w
  local _orvex_cw
  _orvex_join_words
  local cur=${_orvex_w[_orvex_cw]} prev="" root_flag="" i=1 w name cmd="" cmd_at=0
  ((_orvex_cw > 0)) && prev=${_orvex_w[_orvex_cw - 1]}

  # Global flags up to the command name.
  while ((i < _orvex_cw)); do
    w=${_orvex_w[i]}
    [[ -z $w || $w != -* ]] && break
    name=${w#"${w%%[!-]*}"}
    if [[ $name == root=* ]]; then
      root_flag=${name#root=}
    elif [[ $name == root ]]; then
      ((i++))
      root_flag=${_orvex_w[i]}
    fi
    ((i++))
  done
  if ((i < _orvex_cw)); then
    cmd=${_orvex_w[i]}
    cmd_at=$i
  fi

  if [[ -z $cmd ]]; then
    local pname=${prev#"${prev%%[!-]*}"}
    if [[ $prev == -* && $pname == root ]]; then
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    elif [[ $cur == -*root=* ]]; then
      compopt -o filenames 2>/dev/null
      local -a dirs
      mapfile -t dirs < <(compgen -d -- "${cur#*=}")
      _orvex_reply_value "$cur" "${dirs[@]}"
    elif [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W "--root --help -h --version -V" -- "$cur"))
    else
      COMPREPLY=($(compgen -W "$_orvex_commands" -- "$cur"))
    fi
    return 0
  fi

  # help takes one command's name.
  if [[ $cmd == help ]]; then
    if ((_orvex_cw == cmd_at + 1)); then
      COMPREPLY=($(compgen -W "$_orvex_commands" -- "$cur"))
    fi
    return 0
  fi

  # overrides takes its action, then a file.
  if [[ $cmd == overrides ]]; then
    if ((_orvex_cw == cmd_at + 1)); then
      COMPREPLY=($(compgen -W "export import" -- "$cur"))
    elif [[ ${_orvex_w[cmd_at + 1]} == export && $cur == -* ]]; then
      COMPREPLY=($(compgen -W "--force" -- "$cur"))
    elif ((_orvex_cw >= cmd_at + 2)); then
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
    return 0
  fi

  local flags="" value_flags=""
  case $cmd in
    import) flags="--dry-run --force" ;;
    rebuild) flags="--drop-missing" ;;
    ls)
      flags="--account --format --from --limit --month --period --search --to --untagged --why --wide"
      value_flags="account format from limit month period search to"
      ;;
    report)
      flags="--account --by --chart --format --from --month --period --to"
      value_flags="account by format from month period to"
      ;;
    accounts)
      flags="--format --wide"
      value_flags="format"
      ;;
    reconcile)
      flags="--account --format"
      value_flags="account format"
      ;;
    export)
      flags="--format --from --to"
      value_flags="format from to"
      ;;
    suggest)
      flags="--accept --account --format --min-rows"
      value_flags="accept account format min-rows"
      ;;
    web)
      flags="--no-open --port"
      value_flags="port"
      ;;
    transfers)
      flags="--account --format --from --period --to"
      value_flags="account format from period to"
      ;;
    *) return 0 ;;
  esac
  ((cmd_at < _orvex_cw)) || return 0

  local pname=${prev#"${prev%%[!-]*}"} fname=${cur%%=*}
  fname=${fname#"${fname%%[!-]*}"}
  local -a slugs
  if ((_orvex_cw - 1 > cmd_at)) && [[ $prev == -* && $prev != *=* && " $value_flags " == *" $pname "* ]]; then
    if [[ $pname == account ]]; then
      mapfile -t slugs < <(_orvex_slugs "$(_orvex_data_root "$root_flag")")
      _orvex_reply "$cur" "" "${slugs[@]}"
    else
      mapfile -t slugs < <(_orvex_values "$cmd" "$pname")
      _orvex_reply "$cur" "" "${slugs[@]}"
    fi
    return 0
  fi
  if [[ $cur == -*=* ]]; then
    if [[ $fname == account ]]; then
      mapfile -t slugs < <(_orvex_slugs "$(_orvex_data_root "$root_flag")")
    else
      mapfile -t slugs < <(_orvex_values "$cmd" "$fname")
    fi
    _orvex_reply_value "$cur" "${slugs[@]}"
    return 0
  fi
  if [[ -z $cur || $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$flags" -- "$cur"))
  fi
  return 0
}

_orvex_extractor() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  local flags="--account --help --version" ext
  case $1 in
    orvex-ofx) ext="ofx qfx" ;;
    orvex-qif)
      flags="--account --date-order --help --version"
      ext="qif"
      ;;
    *) ext="xml" ;;
  esac
  case $prev in
    --date-order)
      COMPREPLY=($(compgen -W "dmy mdy" -- "$cur"))
      return 0
      ;;
    --account) return 0 ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$flags" -- "$cur"))
    return 0
  fi
  # Directories, and the files whose extension fits, in any letter case.
  compopt -o filenames 2>/dev/null
  local f e
  COMPREPLY=()
  while IFS= read -r f; do
    if [[ -d $f ]]; then
      COMPREPLY+=("$f")
      continue
    fi
    for e in $ext; do
      [[ ${f,,} == *."$e" ]] && COMPREPLY+=("$f") && break
    done
  done < <(compgen -f -- "$cur")
  return 0
}

complete -F _orvex orvex
complete -F _orvex_extractor orvex-ofx orvex-qif orvex-camt053
