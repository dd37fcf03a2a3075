#!/usr/bin/env bash
# Regenerates the seed corpora of the certificate fuzz targets: small EC and
# RSA certificates and keys in PEM and DER, plain and encrypted.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ec.key -out ec.crt -subj /CN=seed -days 3650 2>/dev/null
openssl req -x509 -newkey rsa:1024 -nodes -keyout rsa.key -out rsa.crt -subj /CN=seed -days 3650 2>/dev/null
openssl pkey -in ec.key -aes128 -passout pass:pw -out ec_enc.key
openssl pkey -in rsa.key -traditional -out rsa_trad.key
openssl pkey -in rsa.key -traditional -aes128 -passout pass:pw -out rsa_trad_enc.key
openssl x509 -in ec.crt -outform DER -out ec.crt.der
openssl x509 -in rsa.crt -outform DER -out rsa.crt.der
openssl pkey -in ec.key -outform DER -out ec.key.der
openssl rsa -in rsa.key -traditional -outform DER -out rsa_trad.key.der 2>/dev/null
openssl pkcs8 -topk8 -in ec.key -outform DER -v2 aes128 -passout pass:pw -out ec_enc.key.der

python3 - "$here/corpus/ssl_certificate_load_fuzz" <<'PY'
import os, struct, sys
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
def seed(name, cert, key, passphrase=b""):
    c = open(cert, "rb").read()
    k = open(key, "rb").read()
    with open(os.path.join(out, name), "wb") as f:
        f.write(bytes([len(passphrase)]) + struct.pack("<H", len(c)) + passphrase + c + k)
seed("ec_pem", "ec.crt", "ec.key")
seed("ec_pem_encrypted", "ec.crt", "ec_enc.key", b"pw")
seed("ec_der", "ec.crt.der", "ec.key.der")
seed("ec_der_encrypted", "ec.crt.der", "ec_enc.key.der", b"pw")
seed("ec_mismatch", "ec.crt", "rsa.key")
seed("rsa_pem", "rsa.crt", "rsa.key")
seed("rsa_traditional", "rsa.crt", "rsa_trad.key")
seed("rsa_traditional_encrypted", "rsa.crt", "rsa_trad_enc.key", b"pw")
seed("rsa_traditional_der", "rsa.crt.der", "rsa_trad.key.der")
PY

bundle="$here/corpus/ca_certificate_bundle_fuzz"
mkdir -p "$bundle"
cat ec.crt rsa.crt > "$bundle/two_pem"
cat ec.crt ec.crt > "$bundle/duplicate_pem"
cp ec.crt.der "$bundle/one_der"
