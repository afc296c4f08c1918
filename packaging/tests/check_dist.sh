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

# The man page holds every subcommand's own --help text with its examples,
# its Chinese as written (help2man under a UTF-8 locale), and nothing of
# --version but the version.
man=$(zcat "$x/usr/share/man/man1/onesetup.1.gz")
for sub in init pack inspect verify extract licenses winget; do
  section=$(awk -v head=".SS \"onesetup $sub\"" '$0 == head { on = 1; next } /^\.S[SH] / { on = 0 } on' <<<"$man")
  [ -n "$section" ] || fail "the man page has no section for $sub"
  grep -q '^Examples:' <<<"$section" || fail "the man page's section for $sub has no examples"
  grep -q "^  onesetup $sub " <<<"$section" || fail "the man page's examples for $sub do not run onesetup $sub"
done
grep -qF "示例软件" <<<"$man" || fail "the man page lost its Chinese"
! grep -qF "??" <<<"$man" || fail "the man page has question marks where characters were: $(grep -F '??' <<<"$man" | head -3)"
! grep -q "SHA-256 [0-9a-f]\{64\}\|package format [0-9]" <<<"$man" || fail "the man page holds lines of --version"
grep -qF "/usr/share/doc/onesetup/docs/packer.md.gz" <<<"$man" || fail "the man page does not name the installed reference"
"$x/usr/bin/onesetup" --help | grep -qF "/usr/share/doc/onesetup/docs/packer.md.gz" ||
  fail "the .deb's onesetup --help does not name the installed reference"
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
# After a subcommand, the files it takes: in a folder of every kind.
files() {  # EXPECTED WORD...: what completing the last word offers, in any order
  local expected=$1
  shift
  COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMPREPLY=()
  _onesetup || true
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
  [ "$got" = "$expected" ] || fail "completing \"$*\" gives \"$got\", not \"$expected\""
}
mkdir "$x/completion" "$x/completion/sub"
touch "$x/completion/"{app.toml,Setup.exe,OTHER.EXE,notes.txt,icon.ico,ready.zip}
(
  cd "$x/completion"
  files "app.toml sub" onesetup pack ""
  files "app.toml sub" onesetup pack --strict ""
  files "" onesetup pack --level ""
  files "OTHER.EXE Setup.exe sub" onesetup pack app.toml --stub ""
  files "icon.ico sub" onesetup pack --icon ""
  files "ready.zip sub" onesetup pack --archive ""
  files "OTHER.EXE Setup.exe sub" onesetup inspect ""
  files "OTHER.EXE Setup.exe sub" onesetup verify ""
  files "OTHER.EXE Setup.exe sub" onesetup extract ""
  files "sub" onesetup extract Setup.exe ""
  files "OTHER.EXE Setup.exe sub" onesetup winget ""
  files "app.toml sub" onesetup winget Setup.exe --manifest ""
  files "sub" onesetup winget Setup.exe -o ""
  files "sub" onesetup init ""
)

echo "lintian $deb:"
lintian --fail-on error --tag-display-limit 0 --info "$deb" || fail "lintian found errors in $deb"
echo "lintian: no errors"
