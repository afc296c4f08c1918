#!/usr/bin/env bash
# Makes the release files from finished builds, byte for byte the same on
# every run: every time stored is the last commit's, every owner root, every
# list sorted.
#   make-dist.sh ROOT NATIVE_BUILD WIN32_BUILD DEB_BUILD OUT [tar|zip|deb]...
# ROOT is the source tree; NATIVE_BUILD holds the static Linux packer,
# WIN32_BUILD the Windows packer and the sample's Sample.exe, DEB_BUILD the
# packer linked with Debian's shared libraries (for the .deb). OUT receives
#   onesetup-VERSION-linux-x86_64.tar.gz   the static packer and the files below
#   onesetup-VERSION-windows-x86.zip       onesetup.exe and the same files
#   onesetup_VERSION_amd64.deb             /usr/bin/onesetup, man page, completion, docs
#   SHA256SUMS                             of the files in OUT
# Without a list of parts it makes all three.
set -euo pipefail
root=$(realpath "$1") native=$(realpath "$2") win32=$(realpath "$3") deb_build=$(realpath -m "$4") out=$(realpath -m "$5")
shift 5
parts=("$@")
[ ${#parts[@]} -gt 0 ] || parts=(tar zip deb)
here=$(cd "$(dirname "$0")" && pwd)
umask 022
export LC_ALL=C.UTF-8 TZ=UTC

packer=$native/onesetup
[ -x "$packer" ] || { echo "make-dist: $packer is missing: ./run build" >&2; exit 1; }
version=$("$packer" --version | sed -n '1s/^onesetup //p')
[ -n "$version" ] || { echo "make-dist: $packer --version names no version" >&2; exit 1; }
epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null) ||
  { echo "make-dist: $root is no git checkout: the files' times come from its last commit" >&2; exit 1; }
export SOURCE_DATE_EPOCH=$epoch

mkdir -p "$out"
stage=$(mktemp -d "$out/.stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT

# Files and folders with the same modes and the commit's time, whatever the
# umask and the checkout's times were.
settle() {
  find "$1" -type d -exec chmod 0755 {} +
  find "$1" -type f -exec chmod u+rw,go+r,go-w {} +
  find "$1" -exec touch -h -d "@$epoch" {} +
}

# What every archive holds beside the packer: the documentation, the licences
# and the sample, ready to pack (its Sample.exe from the Windows build).
common_files() {  # FOLDER
  local to=$1 f
  mkdir -p "$to"
  (cd "$root" && git ls-files -z README.md CHANGELOG.md LICENSE THIRD-PARTY-NOTICES.md docs examples/sample examples/cmake) |
    while IFS= read -r -d '' f; do
      mkdir -p "$to/$(dirname "$f")"
      cp "$root/$f" "$to/$f"
    done
  cp "$win32/examples/sample/payload/Sample/Sample.exe" "$to/examples/sample/payload/Sample/Sample.exe"
  chmod 0644 "$to/examples/sample/payload/Sample/Sample.exe"
}

make_tar() {
  local name=onesetup-$version-linux-x86_64
  common_files "$stage/$name"
  install -m 0755 "$packer" "$stage/$name/onesetup"
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$stage/$name/onesetup"
  settle "$stage/$name"
  tar -C "$stage" --sort=name --format=gnu --owner=0 --group=0 --numeric-owner --mtime="@$epoch" -cf - "$name" |
    gzip -9n > "$out/$name.tar.gz"
}

make_zip() {
  local name=onesetup-$version-windows-x86
  common_files "$stage/$name"
  install -m 0755 "$win32/onesetup.exe" "$stage/$name/onesetup.exe"
  i686-w64-mingw32-strip "$stage/$name/onesetup.exe"
  settle "$stage/$name"
  rm -f "$out/$name.zip"
  # -X: no owners or extra times; names in sorted order.
  (cd "$stage" && find "$name" | sort | zip -X -q -9 "$out/$name.zip" -@)
}

# The man page, from the packer's own --help texts: the main one by help2man,
# each subcommand's (its options and its examples) in a section of its own.
# help2man runs under a UTF-8 locale, or it writes the Chinese examples as "?".
make_man() {  # PACKER OUTPUT
  local packer=$1 include=$stage/man.include sub
  {
    echo "[SUBCOMMANDS]"
    for sub in $(subcommands "$packer"); do
      printf '.SS "onesetup %s"\n.nf\n' "$sub"
      "$packer" "$sub" --help | sed -e 's/\\/\\e/g' -e 's/^\./\\\&./' -e "s/^'/\\\\\&'/"
      printf '.fi\n'
    done
    printf '[SEE ALSO]\nThe manifest keys and every message: /usr/share/doc/onesetup/docs/packer.md.gz\n'
  } > "$include"
  # The version line alone: the other lines of --version (the package format,
  # the stub's SHA-256) are no part of a manual.
  help2man -N --no-discard-stderr -L C.UTF-8 -s 1 --version-string="$("$packer" --version | head -1)" \
    -n "packs software into a self-installing Setup.exe for Windows" -i "$include" "$packer" > "$stage/onesetup.1"
  gzip -9n < "$stage/onesetup.1" > "$2"
}

subcommands() {  # PACKER: the subcommands its --help lists
  "$1" --help | sed -n '/^Subcommands:/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p'
}

# Bash completion: the subcommands and each one's options from the --help
# texts; after a subcommand, the files it takes (a manifest for pack, a
# Setup.exe for inspect, verify, extract and winget, a folder for init) and
# after an option, what that option takes.
make_completion() {  # PACKER OUTPUT
  local packer=$1 sub subs
  subs=$(subcommands "$packer" | tr '\n' ' ' | sed 's/ $//')
  {
    echo "# bash completion for onesetup, made from its --help texts by packaging/make-dist.sh"
    cat <<'FILES'
_onesetup_files() {  # EXTENSION...: folders, and the files whose names end in .EXTENSION (any case)
  local f e lower
  while IFS= read -r f; do
    if [[ -d $f ]]; then
      COMPREPLY+=("$f")
      continue
    fi
    lower=$(printf '%s' "$f" | tr '[:upper:]' '[:lower:]')
    for e in "$@"; do
      [[ $lower == *."$e" ]] && COMPREPLY+=("$f") && break
    done
  done < <(compgen -f -- "$cur")
}
FILES
    echo "_onesetup() {"
    echo '  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} sub= i words valued= given=0'
    echo '  COMPREPLY=()'
    echo '  for ((i = 1; i < COMP_CWORD; i++)); do'
    echo "    case \${COMP_WORDS[i]} in ${subs// /|}) sub=\${COMP_WORDS[i]}; break ;; esac"
    echo '  done'
    echo '  for ((i = i + 1; i < COMP_CWORD; i++)); do [[ ${COMP_WORDS[i]} == -* ]] || ((given++)); done'
    echo '  case $sub in'
    echo "    '') words=\"$(options "$packer") $subs\" ;;"
    for sub in $(subcommands "$packer"); do
      echo "    $sub) words=\"$(options "$packer" "$sub")\" valued=\" $(valued_options "$packer" "$sub") \" ;;"
    done
    echo '  esac'
    echo '  if [[ -z $sub || $cur == -* ]]; then'
    echo '    COMPREPLY=($(compgen -W "$words" -- "$cur"))'
    echo '    return'
    echo '  fi'
    echo '  case $sub:$prev in'
    echo '    pack:-o | pack:--output | *:--stub) _onesetup_files exe; return ;;'
    echo '    *:--manifest | init:-o | init:--output) _onesetup_files toml; return ;;'
    echo '    winget:-o | winget:--output | *:--files) COMPREPLY=($(compgen -d -- "$cur")); return ;;'
    echo '    *:--archive) _onesetup_files zip; return ;;'
    echo '    *:--icon) _onesetup_files ico; return ;;'
    echo '    *:--cover) _onesetup_files bmp jpg jpeg png ico gif pcx; return ;;'
    echo '    *:--licence-file | *:--install-file) COMPREPLY=($(compgen -f -- "$cur")); return ;;'
    echo '  esac'
    echo '  [[ $valued == *" $prev "* ]] && return  # an option that takes a word: nothing to offer'
    echo '  case $sub in'
    echo '    pack) _onesetup_files toml ;;'
    echo '    init) COMPREPLY=($(compgen -d -- "$cur")) ;;'
    echo '    extract) if ((given == 0)); then _onesetup_files exe; else COMPREPLY=($(compgen -d -- "$cur")); fi ;;'
    echo '    inspect | verify | winget) _onesetup_files exe ;;'
    echo '  esac'
    echo '}'
    echo 'complete -o filenames -F _onesetup onesetup'
  } > "$2"
}

valued_options() {  # PACKER SUBCOMMAND: the options that take a word (--level INT)
  "$@" --help | grep -oE '^ +(-[A-Za-z0-9],)?--[a-z][a-z-]* +[A-Z]' | sed 's/ *[A-Z]$//' | tr ',' '\n' |
    tr -d ' ' | sort -u | tr '\n' ' ' | sed 's/ $//'
}

options() {  # PACKER [SUBCOMMAND]: the options its --help lists
  "$@" --help | grep -oE '^ +(-[A-Za-z0-9],)?--[a-z][a-z-]*' | tr ',' '\n' | tr -d ' ' | sort -u | tr '\n' ' ' |
    sed 's/ $//'
}

make_deb() {
  local packer=$deb_build/onesetup tree=$stage/deb doc
  [ -x "$packer" ] || { echo "make-dist: $packer is missing: ./run dist builds it" >&2; exit 1; }
  doc=$tree/usr/share/doc/onesetup
  mkdir -p "$tree/DEBIAN" "$tree/usr/bin" "$tree/usr/share/man/man1" "$tree/usr/share/bash-completion/completions"
  install -m 0755 "$packer" "$tree/usr/bin/onesetup"
  strip --strip-unneeded --remove-section=.comment --remove-section=.note "$tree/usr/bin/onesetup"
  make_man "$tree/usr/bin/onesetup" "$tree/usr/share/man/man1/onesetup.1.gz"
  make_completion "$tree/usr/bin/onesetup" "$tree/usr/share/bash-completion/completions/onesetup"

  common_files "$stage/doc"
  mkdir -p "$doc"
  cp -r "$stage/doc/docs" "$stage/doc/examples" "$doc/"
  for f in README.md CHANGELOG.md THIRD-PARTY-NOTICES.md; do gzip -9n < "$stage/doc/$f" > "$doc/$f.gz"; done
  gzip -9n < "$doc/docs/packer.md" > "$doc/docs/packer.md.gz" && rm "$doc/docs/packer.md"
  sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$(date -R -d "@$epoch")/" "$here/deb/changelog" | gzip -9n > "$doc/changelog.gz"
  cp "$here/deb/copyright" "$doc/copyright"
  mkdir -p "$tree/usr/share/lintian/overrides"
  cp "$here/deb/lintian-overrides" "$tree/usr/share/lintian/overrides/onesetup"

  # Depends from the libraries the packer links, as dpkg-shlibdeps reads them.
  local depends
  mkdir -p "$stage/shlibs/debian"
  printf 'Source: onesetup\n\nPackage: onesetup\nArchitecture: amd64\n' > "$stage/shlibs/debian/control"
  depends=$(cd "$stage/shlibs" && dpkg-shlibdeps -O -e "$tree/usr/bin/onesetup" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
  local built_using="" p
  # The stub's libraries: the sources cmake/build-win32-deps.sh cross-builds, and MinGW's.
  for p in zlib libpng1.6=libpng libjpeg-turbo=libjpeg; do
    built_using+="${built_using:+, }${p%=*} (= $(sed -n "s/^${p#*=}_version=\"\(.*\)\"$/\1/p" "$root/cmake/build-win32-deps.sh"))"
  done
  for p in mingw-w64-common gcc-mingw-w64-base; do
    built_using+=", $(dpkg-query -W -f='${source:Package} (= ${source:Version})' "$p")"
  done
  settle "$tree"
  chmod 0755 "$tree/usr/bin/onesetup"
  local size
  size=$(find "$tree" -path "$tree/DEBIAN" -prune -o -type f -printf '%s\n' |
    awk '{ kib += int(($1 + 1023) / 1024) } END { print kib }')
  sed -e "s/@VERSION@/$version/" -e "s/@DEPENDS@/$depends/" -e "s/@BUILT_USING@/$built_using/" \
    -e "s/@SIZE@/$size/" "$here/deb/control" > "$tree/DEBIAN/control"
  (cd "$tree" && find usr -type f | sort | xargs md5sum) > "$tree/DEBIAN/md5sums"
  chmod 0644 "$tree/DEBIAN/control" "$tree/DEBIAN/md5sums"
  touch -d "@$epoch" "$tree/DEBIAN" "$tree/DEBIAN/control" "$tree/DEBIAN/md5sums"
  dpkg-deb --root-owner-group -Zxz --build "$tree" "$out/onesetup_${version}_amd64.deb" >/dev/null
}

for part in "${parts[@]}"; do
  case $part in
    tar) make_tar ;;
    zip) make_zip ;;
    deb) make_deb ;;
    *) echo "make-dist: no part \"$part\" (tar, zip, deb)" >&2; exit 2 ;;
  esac
done
(cd "$out" && find . -maxdepth 1 -type f ! -name SHA256SUMS ! -name '.*' -printf '%f\n' | sort |
  xargs -r sha256sum > SHA256SUMS)
