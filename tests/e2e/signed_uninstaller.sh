#!/usr/bin/env bash
# One pack with a sign command gives a signed Setup.exe and a package that
# carries the uninstaller's signature: osslsigncode verifies both against the
# test's own certificate authority, the uninst.exe a silent install writes
# under Wine verifies too and is the file that was signed, WinVerifyTrust
# finds its digest sound, and it uninstalls. The Windows packer writes the
# same bytes before Setup.exe's own signature. Runs inside the Wine session:
#   signed_uninstaller.sh NATIVE_PACKER WINDOWS_PACKER STUB SAMPLE_MANIFEST TRUST_CHECK REPLAY_SIGNER WORK_FOLDER
set -euo pipefail
packer=$(realpath "$1") windows=$(realpath "$2") stub=$(realpath "$3") manifest=$(realpath "$4")
trust=$(realpath "$5") replay=$(realpath "$6") work=$(realpath -m "$7")
rm -rf "$work" && mkdir -p "$work" && cd "$work"
fail() { echo "FAILED: $*" >&2; exit 1; }

# A certificate authority and a code-signing certificate it issued, made now;
# the publisher's PKCS#12 file is locked with a password from a file made now.
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=onesetup test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout publisher.key -out publisher.csr \
  -subj "/CN=onesetup test publisher/O=Sample" 2>/dev/null
printf 'extendedKeyUsage=codeSigning\nkeyUsage=critical,digitalSignature\n' > publisher.ext
openssl x509 -req -in publisher.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile publisher.ext \
  -out publisher.pem 2>/dev/null
openssl rand -hex 16 > pass.txt
openssl pkcs12 -export -in publisher.pem -inkey publisher.key -certfile ca.pem -passout file:pass.txt \
  -out publisher.p12
# A fixed signing time: the same file gets the same signature, so the two
# packers can be held to the same bytes.
sign=(sign -pkcs12 publisher.p12 -readpass pass.txt -n Sample -h sha256 -time 1767225600)
sign_command() {  # sign_command PROGRAM: the command as --sign-command takes it, a TOML array
  local text="[\"$1\"" a
  for a in "${sign[@]}" -in '{in}' -out '{out}'; do text+=", \"$a\""; done
  printf '%s]' "$text"
}
pack() {  # pack OUTPUT [OPTIONS...]: the sample with an uninstaller
  local out=$1; shift
  "$packer" pack "$manifest" --stub "$stub" --uninstall-publisher "onesetup 示例" --quiet -o "$out" "$@"
}
pack SampleSetup.exe --sign-command "$(sign_command osslsigncode)"
pack Plain.exe

# Both signatures verify against the test's authority.
osslsigncode verify -CAfile ca.pem -in SampleSetup.exe >verify-setup.txt || fail "Setup.exe: $(cat verify-setup.txt)"
"$packer" verify SampleSetup.exe >verify.txt
grep -q "^signed: .*CN=onesetup test publisher.*its digest matches the file" verify.txt || fail "$(cat verify.txt)"
grep -q "^uninstaller signed: .*CN=onesetup test publisher.*its digest matches the file" verify.txt ||
  fail "$(cat verify.txt)"
# The package grows by the uninstaller's certificate table and its tags only.
"$packer" inspect SampleSetup.exe --json >signed.json
"$packer" inspect Plain.exe --json >plain.json
python3 - <<'PY'
import json
signed, plain = json.load(open("signed.json")), json.load(open("plain.json"))
table = signed["uninstallerSignature"]["tableSize"]
tags = 2 * len("卸载程序签名".encode("gbk")) + 5
grown = signed["package"]["size"] - plain["package"]["size"]
assert grown == table + tags, (grown, table, tags)
assert plain["uninstallerSignature"] is None and plain["signature"] is None
print(f"the package grew by {grown} bytes: a certificate table of {table} and its tags")
PY

# A silent install writes uninst.exe with the package's table appended.
folder='C:\signed-uninstaller'
rm -rf "$WINEPREFIX/drive_c/signed-uninstaller"
wine SampleSetup.exe /S /NORUN "/D=$folder" || fail "the silent install ended with $?"
installed=$WINEPREFIX/drive_c/signed-uninstaller/Sample
for f in uninst.exe Sample.exe; do [ -f "$installed/$f" ] || fail "no $f in $installed"; done
osslsigncode verify -CAfile ca.pem -in "$installed/uninst.exe" >verify-uninst.txt ||
  fail "uninst.exe: $(cat verify-uninst.txt)"
# It is the file the command signed: the same command, given the unsigned
# uninstaller back, signs it to the same bytes.
osslsigncode remove-signature -in "$installed/uninst.exe" -out bare.exe >/dev/null
osslsigncode "${sign[@]}" -in bare.exe -out resigned.exe >/dev/null
cmp resigned.exe "$installed/uninst.exe" || fail "the installed uninst.exe is not the file that was signed"

# Windows' own check: no digest fault (the test authority is not trusted,
# so an untrusted root is the expected answer); a changed byte is caught.
answer=$(wine "$trust" "$folder\\Sample\\uninst.exe" | tr -d '\r')
echo "WinVerifyTrust on uninst.exe: $answer"
case $answer in
  80096010) fail "WinVerifyTrust: the digest does not match (TRUST_E_BAD_DIGEST)" ;;
  800B0100) fail "WinVerifyTrust: no signature (TRUST_E_NOSIGNATURE)" ;;
esac
cp "$installed/uninst.exe" "$WINEPREFIX/drive_c/signed-uninstaller/changed.exe"
printf 'X' | dd of="$WINEPREFIX/drive_c/signed-uninstaller/changed.exe" bs=1 seek=1000 conv=notrunc 2>/dev/null
changed=$(wine "$trust" "C:\\signed-uninstaller\\changed.exe" | tr -d '\r')
echo "WinVerifyTrust on a changed copy: $changed"
[ "$changed" != "$answer" ] || fail "WinVerifyTrust does not tell a changed copy from the signed file"

# The signed uninstaller uninstalls.
wine "$folder\\Sample\\uninst.exe" /S || fail "uninst.exe /S ended with $?"
for _ in $(seq 1 60); do
  [ -e "$installed/Sample.exe" ] || break
  sleep 1
done
[ ! -e "$installed/Sample.exe" ] || fail "Sample.exe is still installed after uninstalling"

# The Windows packer writes the same bytes up to Setup.exe's own signature.
# Wine cannot wait for a Unix program such as osslsigncode, so the Linux
# packer's command records what it signed and the Windows packer's command
# hands those signatures back for files with the same bytes: the uninstaller,
# then Setup.exe, which must be the same before signing to be found. Both
# write Setup.exe in this folder (its name is part of the file).
mkdir recorded
cat > record-signing.sh <<'SH'
# record-signing.sh IN OUT SIGN-ARGUMENTS...: signs IN into OUT, and keeps both in recorded/
set -e
in=$1 out=$2; shift 2
osslsigncode "$@" -in "$in" -out "$out" >/dev/null
n=$(ls recorded | wc -l); n=$((n / 2))
cp "$in" "recorded/$n.in" && cp "$out" "recorded/$n.out"
SH
record=$(printf '["bash", "record-signing.sh", "{in}", "{out}"'; printf ', "%s"' "${sign[@]}"; printf ']')
pack Setup.exe --sign-command "$record"
mv Setup.exe linux.exe
[ "$(ls recorded | wc -l)" = 4 ] || fail "the uninstaller and Setup.exe were not both signed: $(ls recorded)"
wine "$windows" pack "$(winepath -w "$manifest")" --stub "$(winepath -w "$stub")" \
  --uninstall-publisher "onesetup 示例" --quiet -o Setup.exe \
  --sign-command "[\"$(winepath -w "$replay" | sed 's/\\/\\\\/g')\", \"recorded\", \"{in}\", \"{out}\"]" ||
  fail "the Windows packer's Setup.exe is not the Linux packer's before signing"
mv Setup.exe windows.exe
cmp linux.exe windows.exe || fail "the two packers' signed Setup.exe differ"
echo "signed end to end; the same bytes from both packers before the last signature"
