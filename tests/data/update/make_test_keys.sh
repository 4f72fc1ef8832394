#!/bin/sh
# Makes the update check's test files: a CA, a server certificate for
# 127.0.0.1 signed by it (both valid for 100 years), and the Ed25519 key that
# signs the test service's replies, with its public key as 64 hex digits.
# Run in this folder; the CA's private key is not kept.
set -e
ca_key=$(mktemp)
csr=$(mktemp)
ext=$(mktemp)
trap 'rm -f "$ca_key" "$csr" "$ext"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$ca_key" -out test_ca.pem -days 36500 \
  -subj "/CN=Mivra Update Test CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign"
openssl req -newkey rsa:2048 -nodes -keyout server_key.pem -out "$csr" -subj "/CN=127.0.0.1"
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nkeyUsage=digitalSignature,keyEncipherment\n' > "$ext"
openssl x509 -req -in "$csr" -CA test_ca.pem -CAkey "$ca_key" -set_serial 1 -out server_cert.pem -days 36500 -extfile "$ext"
openssl genpkey -algorithm ed25519 -out signing_key.pem
openssl pkey -in signing_key.pem -pubout -outform DER | tail -c 32 | od -An -tx1 | tr -d ' \n' > signing_key_public.hex
echo >> signing_key_public.hex
