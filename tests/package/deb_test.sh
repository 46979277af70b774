#!/usr/bin/env bash
# Builds the Debian package from a build tree with cpack, unpacks it into a
# scratch root with dpkg-deb -x and runs what it installed from there: the
# package must hold the programs, manual pages and completions, depend on
# poppler-utils and the libraries it links, and its orvex must run.
# usage: deb_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  fail "cpack -G DEB"
fi
debs=("$scratch"/out/*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}

[[ $(dpkg-deb -f "$deb" Package) == orvex ]] || fail "package name"
root=$scratch/root
dpkg-deb -x "$deb" "$root"

# poppler-utils for PDF statements, and the package of every shared library
# that a packaged program links.
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *poppler-utils* ]] || fail "Depends lacks poppler-utils: $depends"
for prog in "$root"/usr/bin/*; do
  for lib in $(objdump -p "$prog" | awk '$1 == "NEEDED" { print $2 }'); do
    # The library as the loader finds it, under either name of a merged /usr.
    path=$(ldd "$prog" | awk -v lib="$lib" '$1 == lib && $2 == "=>" { print $3 }')
    pkg=""
    for p in "$path" "$(realpath -m "$path")" "/usr$path" "${path#/usr}"; do
      [[ -n $p ]] && pkg=$(dpkg -S "$p" 2>/dev/null | head -n1 | cut -d: -f1 || true)
      [[ -n $pkg ]] && break
    done
    [[ -n $pkg ]] || fail "no Debian package holds $lib, linked by ${prog##*/}"
    [[ $depends == *"$pkg "* || $depends == *"$pkg,"* || $depends == *"$pkg" ]] ||
      fail "Depends lacks $pkg (for $lib of ${prog##*/}): $depends"
  done
done
for f in usr/bin/orvex usr/bin/orvex-ofx usr/bin/orvex-qif usr/bin/orvex-camt053 \
  usr/share/man/man1/orvex.1.gz usr/share/man/man5/orvex-account.toml.5.gz \
  usr/share/man/man5/orvex-rules.toml.5.gz usr/share/man/man7/orvex-extractors.7.gz \
  usr/share/bash-completion/completions/orvex usr/share/bash-completion/completions/orvex-qif \
  usr/share/zsh/vendor-completions/_orvex; do
  [[ -f $root/$f ]] || fail "the package lacks /$f"
done

help=$("$root/usr/bin/orvex" --help) || fail "orvex --help exited with $?"
[[ $(head -n1 <<<"$help") == "orvex - statement-driven personal finance tracker" ]] ||
  fail "orvex --help printed: $help"

got=$("$root/usr/bin/orvex-ofx" "$src/tests/data/extractors/creditcard-xml.qfx") ||
  fail "orvex-ofx exited with $?"
# Three rows between the statement's period and its closing balance.
[[ $(wc -l <<<"$got") -eq 5 && $got == '!period,2024-02-01,2024-02-29'$'\n'2024-02-02,* ]] ||
  fail "orvex-ofx printed: $got"

for page in "$root"/usr/share/man/man*/*.gz; do
  warnings=$(zcat "$page" | groff -man -ww -z 2>&1)
  [[ -z $warnings ]] || fail "${page##*/}: $warnings"
done
echo "package $(basename "$deb") checked"
