#!/usr/bin/env bash
# Makes the certificates of the local HTTPS test servers into a folder: a CA,
# a server certificate it signs and a self-signed one, both for 127.0.0.1 and
# localhost. ctest runs it once per run (the test_ca fixture); a test program
# started by hand runs it into a folder of its own.
# Usage: make_test_ca.sh <folder>
set -euo pipefail
out=$1
mkdir -p "$out"
# Made beside the folder and moved in whole, so a test never reads half a set.
work=$(mktemp -d "$out/.making.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
ec_key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
cat >server.ext <<'END'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1,DNS:localhost
END
{
  openssl req -x509 "${ec_key[@]}" -days 7 -subj '/CN=Marrowick Test CA' \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout ca.key -out ca.crt
  openssl req "${ec_key[@]}" -subj '/CN=127.0.0.1' -keyout server.key -out server.csr
  openssl x509 -req -days 7 -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial \
    -extfile server.ext -out server.crt
  openssl req -x509 "${ec_key[@]}" -days 7 -subj '/CN=127.0.0.1' \
    -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout self.key -out self.crt
} >openssl.log 2>&1 || { cat openssl.log >&2; exit 1; }
for f in ca.crt server.crt server.key self.crt self.key; do mv -f "$f" "$out/$f"; done
