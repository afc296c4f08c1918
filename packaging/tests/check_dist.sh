#!/usr/bin/env bash
# The release files hold what a publisher needs: each archive its packer and
# the same documents, licences and sample; the .deb its program, man page,
# completion and copyright, and lintian finds no error in it (its warnings
# and notes are printed).
#   check_dist.sh DIST
set -euo pipefail
dist=$(realpath "$1")
cd "$dist"
fail() { echo "FAIL: $*" >&2; exit 1; }
deb=$(echo onesetup_*_amd64.deb) tar=$(echo onesetup-*-linux-x86_64.tar.gz) zip=$(echo onesetup-*-windows-x86.zip)
version=${deb#onesetup_} && version=${version%_amd64.deb}
[ -f "$deb" ] && [ -f "$tar" ] && [ -f "$zip" ] || fail "missing release files: $(ls)"
sha256sum -c --quiet SHA256SUMS || fail "SHA256SUMS does not match the files"

# The archives: the same files beside each packer, all with one time.
shared=(README.md CHANGELOG.md LICENSE THIRD-PARTY-NOTICES.md docs/packer.md
  examples/sample/sample.toml "examples/sample/payload/Sample/说明.txt" examples/sample/payload/Sample/Sample.exe)
tar_list=$(tar -tzf "$tar") zip_list=$(unzip -Z1 "$zip")
for f in onesetup "${shared[@]}"; do
  grep -qxF "onesetup-$version-linux-x86_64/$f" <<<"$tar_list" || fail "$tar lacks $f"
done
for f in onesetup.exe "${shared[@]}"; do
  grep -qxF "onesetup-$version-windows-x86/$f" <<<"$zip_list" || fail "$zip lacks $f"
done
[ "$(sed 's|^[^/]*/||' <<<"$tar_list" | grep -v '/$' | grep -vx onesetup | sort)" = \
  "$(sed 's|^[^/]*/||' <<<"$zip_list" | grep -v '/$' | grep -vx onesetup.exe | sort)" ] ||
  fail "the tarball and the zip hold different files"
times=$(tar -tvzf "$tar" | awk '{ print $4, $5 }' | sort -u)
[ "$(wc -l <<<"$times")" = 1 ] || fail "the tarball's entries have several times: $times"

# The .deb: its files, then lintian.
x=$(mktemp -d)
trap 'rm -rf "$x"' EXIT
dpkg-deb -x "$deb" "$x"
for f in usr/bin/onesetup usr/share/man/man1/onesetup.1.gz usr/share/bash-completion/completions/onesetup \
  usr/share/doc/onesetup/copyright usr/share/doc/onesetup/changelog.gz usr/share/doc/onesetup/THIRD-PARTY-NOTICES.md.gz \
  usr/share/doc/onesetup/examples/sample/sample.toml; do
  [ -f "$x/$f" ] || fail "$deb lacks /$f"
done
[ "$("$x/usr/bin/onesetup" --version | head -1)" = "onesetup $version" ] || fail "the .deb's onesetup is not $version"
"$x/usr/bin/onesetup" licenses > "$x/licenses.txt" && grep -q "Independent JPEG Group" "$x/licenses.txt" || fail "onesetup licenses lacks libjpeg-turbo's notice"

# The man page holds every subcommand's own --help text.
man=$(zcat "$x/usr/share/man/man1/onesetup.1.gz")
for sub in pack inspect verify extract licenses; do
  grep -q "^\.SS \"onesetup $sub\"" <<<"$man" || fail "the man page has no section for $sub"
done
for option in --stub --strict --json --quiet --version; do
  grep -qF -- "${option//-/\\-}" <<<"$man" || grep -qF -- "$option" <<<"$man" || fail "the man page lacks $option"
done

# Completion: subcommands, then each subcommand's own options.
completes() {  # EXPECTED WORD...: what completing the last word offers
  local expected=$1
  shift
  COMP_WORDS=("$@") COMP_CWORD=$(($# - 1))
  _onesetup || true  # compgen fails when nothing matches
  [ "${COMPREPLY[*]}" = "$expected" ] || fail "completing \"$*\" gives \"${COMPREPLY[*]}\", not \"$expected\""
}
source "$x/usr/share/bash-completion/completions/onesetup"
completes "inspect" onesetup ins
completes "licenses" onesetup l
completes "--strict --stub" onesetup pack --st
completes "--json" onesetup inspect Setup.exe --j
completes "" onesetup verify --st

echo "lintian $deb:"
lintian --fail-on error --tag-display-limit 0 --info "$deb" || fail "lintian found errors in $deb"
echo "lintian: no errors"
