#!/bin/bash
# The whole Windows release path as the README gives it: scripts/build-windows with
# production-shaped settings (https endpoints, a fresh minisign release key) and a stand-in loader
# DLL, from a clean build folder; then again with a code-signing certificate made here.
#   release_build_test.sh SOURCE_DIR STANDIN_LOADER_DLL BUILD_DIR
# Checks what it leaves: stripped executables that import only Windows' own DLLs, the loader, the
# setup program and the MSI of the project's version; unsigned without a certificate (and said
# so); with one, every file verifies with osslsigncode, a changed byte does not, and the password
# appears nowhere in the output.
set -u
src=$1 loader=$2 build=$3
triplet=x86_64-w64-mingw32
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

minisign -G -W -p "$work/release.pub" -s "$work/release.key" >/dev/null || fail "minisign -G"
settings=(-DMARIVANE_API_BASE_URL=https://api.example.com -DMARIVANE_DASHBOARD_BASE_URL=https://app.example.com
  -DMARIVANE_IP_LOOKUP_URL=https://geo.example.com -DMARIVANE_UPDATE_ENDPOINT=https://releases.example.com/latest.json
  "-DMARIVANE_UPDATE_PUBKEY=$(base64 -w0 "$work/release.pub")")
version=$(sed -n 's/^project([^)]* VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")

echo "== unsigned release from a clean build folder"
rm -rf "$build"
start=$SECONDS
WEBVIEW2_LOADER="$loader" BUILD_DIR="$build" "$src/scripts/build-windows" "${settings[@]}" >"$work/unsigned.log" 2>&1 \
  || { tail -n 40 "$work/unsigned.log"; fail "the release build failed"; }
echo "release build: $((SECONDS - start)) s"
mapfile -t files < <(tail -n 3 "$work/unsigned.log")
package=${files[0]} setup=${files[1]} msi=${files[2]}
[ "$setup" = "$build/marivane-setup-$version.exe" ] || fail "the setup's path is '$setup'"
[ "$msi" = "$build/marivane-$version.msi" ] || fail "the MSI's path is '$msi'"
grep -q "^UNSIGNED: no certificate given" "$work/unsigned.log" || fail "the build did not say that its files are unsigned"
for exe in marivane-agent marivane-invoke; do
  f="$package/$exe.exe"
  [ -f "$f" ] || fail "$exe.exe is missing"
  "$triplet-objdump" -h "$f" | grep -q '\.debug' && fail "$exe.exe is not stripped"
  imports=$("$triplet-objdump" -p "$f" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  [ -n "$imports" ] || fail "$exe.exe imports nothing?"
  # Windows' own DLLs only (what the agent uses of the system); a mingw runtime DLL would be missing.
  foreign=$(grep -vxE '(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|ws2_32|winhttp|crypt32|bcrypt|d3d11|dxgi|comctl32|msvcrt|dwmapi|uxtheme|shlwapi|secur32|ntdll|rpcrt4|version|imm32|iphlpapi|userenv|oleacc|api-ms-win-[a-z0-9-]+)\.dll' <<<"$imports")
  [ -z "$foreign" ] || fail "$exe.exe imports: $foreign"
  osslsigncode verify -in "$f" >/dev/null 2>&1 && fail "$exe.exe carries a signature"
done
cmp -s "$package/WebView2Loader.dll" "$loader" || fail "the loader DLL is not the one given"
[ "$(head -c2 "$setup")" = MZ ] || fail "the setup is not a Windows program"
msiinfo export "$msi" Property | tr -d '\r' | grep -qx "ProductVersion"$'\t'"$version" || fail "the MSI's version is not $version"
for f in marivane-agent.exe WebView2Loader.dll; do
  msiinfo export "$msi" File | cut -f3 | grep -q "$f" || fail "the MSI does not carry $f"
done
echo "unsigned release: $(cd "$build" && ls "$(basename "$setup")" "$(basename "$msi")" | tr '\n' ' ')"

echo "== signed release (certificate made here)"
password="pw-$RANDOM$RANDOM-secret"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=Marivane test code signing" -addext "extendedKeyUsage=codeSigning" >/dev/null 2>&1 || fail "openssl req"
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/signing.p12" -passout "pass:$password" \
  || fail "openssl pkcs12"
start=$SECONDS
MARIVANE_SIGN_PKCS12="$work/signing.p12" MARIVANE_SIGN_PASSWORD="$password" WEBVIEW2_LOADER="$loader" BUILD_DIR="$build" \
  "$src/scripts/build-windows" "${settings[@]}" >"$work/signed.log" 2>&1 \
  || { tail -n 40 "$work/signed.log"; fail "the signed release build failed"; }
echo "signed repack: $((SECONDS - start)) s"
grep -qF "$password" "$work/signed.log" && fail "the password appears in the build's output"
grep -q "^UNSIGNED" "$work/signed.log" && fail "a signed build said it was unsigned"
for f in "$package/marivane-agent.exe" "$package/marivane-invoke.exe" "$setup" "$msi"; do
  osslsigncode verify -CAfile "$work/cert.pem" -in "$f" >"$work/verify.log" 2>&1 \
    || { cat "$work/verify.log"; fail "$(basename "$f") does not verify"; }
  # One changed byte in the middle of the signed content breaks the signature.
  cp "$f" "$work/tampered"
  size=$(stat -c %s "$f")
  printf '\x5a' | dd of="$work/tampered" bs=1 seek=$((size / 3)) conv=notrunc status=none
  cmp -s "$f" "$work/tampered" && printf '\x5b' | dd of="$work/tampered" bs=1 seek=$((size / 3)) conv=notrunc status=none
  osslsigncode verify -CAfile "$work/cert.pem" -in "$work/tampered" >/dev/null 2>&1 && fail "a changed $(basename "$f") still verifies"
  echo "verified, and refused once changed: $(basename "$f")"
done
echo "PASS"
