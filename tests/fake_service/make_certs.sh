#!/bin/sh
# Makes the certificates for the HTTPS tests in DIR:
#   ca.pem / ca.key                 a test certificate authority (trust it with SSL_CERT_FILE)
#   server.pem / server.key         127.0.0.1 and localhost, signed by the CA
#   untrusted.pem / untrusted.key   127.0.0.1 and localhost, self-signed
#   expired.pem / expired.key       127.0.0.1 and localhost, signed by the CA, already expired
#   wronghost.pem / wronghost.key   wrong.example only, signed by the CA
#   impostor.pem / impostor.key     127.0.0.1 and localhost, signed by another authority that
#                                   bears the test CA's name
#   hashed/                         the CA and its hash link: a directory for SSL_CERT_DIR
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 DIR" >&2
    exit 2
fi
dir=$1
mkdir -p "$dir"
cd "$dir"

key() {
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1" 2>/dev/null
}

# extension file for a leaf certificate with the given subjectAltName
leaf_ext() {
    cat >"$1" <<EXT
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=$2
EXT
}

key ca.key
openssl req -x509 -new -key ca.key -out ca.pem -days 30 -subj "/CN=torvek test CA" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

# name, subject CN, subjectAltName, days of validity (negative: expired)
signed() {
    key "$1.key"
    openssl req -new -key "$1.key" -out "$1.csr" -subj "/CN=$2" 2>/dev/null
    leaf_ext "$1.ext" "$3"
    openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial \
        -days "$4" -extfile "$1.ext" -out "$1.pem" 2>/dev/null
    rm -f "$1.csr" "$1.ext"
}

signed server localhost "IP:127.0.0.1,DNS:localhost" 30
signed expired localhost "IP:127.0.0.1,DNS:localhost" -1
signed wronghost wrong.example "DNS:wrong.example" 30

key untrusted.key
openssl req -x509 -new -key untrusted.key -out untrusted.pem -days 30 -subj "/CN=localhost" \
    -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" 2>/dev/null

# The impostor authority shares the test CA's subject, so a lookup by name finds the real one.
key impostor-ca.key
openssl req -x509 -new -key impostor-ca.key -out impostor-ca.pem -days 30 -subj "/CN=torvek test CA" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
key impostor.key
openssl req -new -key impostor.key -out impostor.csr -subj "/CN=localhost" 2>/dev/null
leaf_ext impostor.ext "IP:127.0.0.1,DNS:localhost"
openssl x509 -req -in impostor.csr -CA impostor-ca.pem -CAkey impostor-ca.key -CAcreateserial \
    -days 30 -extfile impostor.ext -out impostor.pem 2>/dev/null
rm -f impostor.csr impostor.ext impostor-ca.key impostor-ca.pem impostor-ca.srl

mkdir -p hashed
cp ca.pem hashed/ca.pem
openssl rehash hashed

rm -f ca.srl
