#!/usr/bin/env bash
# The release on a Debian 12 with nothing but its minimal base, made by
# mmdebstrap from the archive this machine's apt uses (no Wine, no compiler):
# the tarball's packer runs there as it is, alone; then the .deb installs with
# apt, and a user who is not root packs the sample with `onesetup pack` and no
# --stub. Both write the very bytes the in-tree packer writes with the
# in-tree stub. Then that user runs every command of the publisher's
# documentation the package installed. Needs root (chroot).
#   clean_debian.sh DIST NATIVE_PACKER STUB ROOT_CACHE WORK
# ROOT_CACHE is the base root's tarball, made on the first run and reused.
set -euo pipefail
dist=$(realpath "$1") packer=$(realpath "$2") stub=$(realpath "$3") cache=$(realpath -m "$4") work=$(realpath -m "$5")
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || fail "needs root, to enter the Debian root with chroot"

if [ ! -f "$cache" ]; then
  # This machine's binary sources for bookworm, its updates and security.
  sources=()
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && grep -qE '^(Types:(.* )?deb( |$)|deb )' "$f" && grep -qw bookworm "$f" && ! grep -q backports "$f" &&
      sources+=("$f")
  done
  [ ${#sources[@]} -gt 0 ] || fail "no bookworm source in /etc/apt"
  echo "making the Debian 12 base root from ${sources[*]} into $cache"
  # The package lists stay, so that apt installs the .deb's dependencies.
  mmdebstrap --quiet --mode=root --format=tar --variant=minbase --skip=cleanup/apt/lists bookworm "$cache.part" "${sources[@]}"
  mv "$cache.part" "$cache"
fi

rm -rf "$work"
mkdir -p "$work"
root=$work/root
mkdir "$root"
tar -xf "$cache" -C "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
chroot "$root" useradd --create-home --uid 4242 --user-group publisher
home=$root/home/publisher
as_publisher() {  # COMMAND: run by the user publisher in its home, with nothing of ours in the environment
  chroot "$root" setpriv --reuid=4242 --regid=4242 --clear-groups \
    env -i HOME=/home/publisher PATH=/usr/local/bin:/usr/bin:/bin SOURCE_DATE_EPOCH=1714564800 \
    sh -c "cd /home/publisher && $1"
}

# The sample as the release ships it, with its payload's times and modes,
# packed outside by the in-tree packer and stub. Every Setup.exe here has the
# same file name: it is written into the installer's version information.
tarball=$(echo "$dist"/onesetup-*-linux-x86_64.tar.gz)
tar -xzf "$tarball" -C "$home"
mv "$home"/onesetup-*-linux-x86_64 "$home/onesetup"
chown -R 4242:4242 "$home"
(cd "$home/onesetup/examples/sample" &&
  SOURCE_DATE_EPOCH=1714564800 "$packer" pack sample.toml --stub "$stub" -o "$work/SampleSetup.exe" --quiet)

# The tarball's packer, on a root without a single extra package.
as_publisher "mkdir tarball && cd onesetup/examples/sample && ../../onesetup pack sample.toml -o /home/publisher/tarball/SampleSetup.exe --quiet"
cmp "$work/SampleSetup.exe" "$home/tarball/SampleSetup.exe" || fail "the tarball's packer wrote other bytes"
echo "the tarball's packer: the same $(stat -c %s "$work/SampleSetup.exe") bytes"

# The .deb, through apt with its dependencies from the archive.
deb=$(echo "$dist"/onesetup_*_amd64.deb)
cp "$deb" "$root/tmp/"
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
  "/tmp/$(basename "$deb")" > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt could not install $deb"; }
[ "$(chroot "$root" dpkg-query -W -f='${Status}' onesetup)" = "install ok installed" ] || fail "onesetup is not installed"
[ "$(as_publisher 'command -v onesetup')" = /usr/bin/onesetup ] || fail "onesetup is not /usr/bin/onesetup"
as_publisher "mkdir deb && cp -r /usr/share/doc/onesetup/examples/sample sample && cd sample && onesetup pack sample.toml -o /home/publisher/deb/SampleSetup.exe --quiet"
cmp "$work/SampleSetup.exe" "$home/deb/SampleSetup.exe" || fail "the installed onesetup wrote other bytes"
as_publisher "onesetup verify deb/SampleSetup.exe" || fail "onesetup verify refuses its own Setup.exe"
echo "the installed onesetup: the same bytes; verify accepts them"

# Every command of the publisher's documentation, as the installed package
# has it: the ```sh blocks of the README and of docs/packer.md, each file's
# blocks in order in one shell (as a reader types them), in a folder of its
# own, stopping at the first command that fails.
for doc in README.md docs/packer.md; do
  name=$(basename "$doc" .md)
  zcat "$root/usr/share/doc/onesetup/$doc.gz" | awk '/^```sh$/ { on = 1; next } /^```/ { on = 0 } on' > "$home/$name.sh"
  [ -s "$home/$name.sh" ] || fail "the installed $doc has no commands to run"
  chown 4242:4242 "$home/$name.sh"
  as_publisher "mkdir $name-commands && cd $name-commands && sh -ex ../$name.sh" > "$work/$name-commands.log" 2>&1 ||
    { cat "$work/$name-commands.log"; fail "a command of the installed $doc failed"; }
  echo "the installed $doc: its $(grep -c '^+ ' "$work/$name-commands.log") commands ran"
done
