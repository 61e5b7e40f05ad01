#!/usr/bin/env bash
# Makes the certificates of the HTTPS tests in DIR (created when missing), with openssl:
#   ca.pem          the test CA, which tests add to a bundle the program verifies against
#   otherca.pem     a second CA, trusted by nothing the tests set up
#   server.pem      for 127.0.0.1 and localhost, from the test CA, valid for 30 days
#   expired.pem     the same names from the test CA, but ended yesterday
#   otherhost.pem   from the test CA, valid, but for the name other.invalid only
#   stranger.pem    for 127.0.0.1 and localhost, valid, from the second CA
# Every server certificate shares server.key. Keys are made fresh on each run and live
# only in DIR.
#   tests/support/testcerts.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)

ca() {  # ca NAME "SUBJECT"
  openssl req -x509 "${ec[@]}" -keyout "$1.key" -out "$1.pem" -days 30 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    2>/dev/null
}
leaf() {  # leaf NAME CA DAYS SUBJECT-ALT-NAMES
  printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$4" >"$1.ext"
  openssl x509 -req -in server.csr -CA "$2.pem" -CAkey "$2.key" -CAcreateserial \
    -days "$3" -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.ext"
}

ca ca "Orvista Test CA"
ca otherca "Orvista Other CA"
openssl req -new "${ec[@]}" -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
leaf server ca 30 "IP:127.0.0.1,DNS:localhost"
leaf expired ca -1 "IP:127.0.0.1,DNS:localhost"
leaf otherhost ca 30 "DNS:other.invalid"
leaf stranger otherca 30 "IP:127.0.0.1,DNS:localhost"
rm -f server.csr ./*.srl
