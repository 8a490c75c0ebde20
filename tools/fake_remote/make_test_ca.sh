#!/bin/sh
# Makes a throw-away CA and a server certificate for 127.0.0.1 and localhost in the
# given directory, for the fake remote server (tests, benchmarks and the main job):
#   ca.pem                  the test CA (trusted by the tests)
#   server.pem, server.key  the server's certificate (signed by the test CA) and key
#   other-ca.pem            a CA that signed nothing here (an "unknown CA")
#   wrong-host.pem, .key    a certificate from the test CA for another host only
set -eu
dir=$1
cd "$dir"
ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
openssl req -x509 $ec -days 2 -subj "/CN=Quillon Test CA" -keyout ca.key -out ca.pem \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req $ec -subj "/CN=localhost" -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile server.ext -out server.pem 2>/dev/null
openssl req $ec -subj "/CN=wrong.test" -keyout wrong-host.key -out wrong-host.csr 2>/dev/null
printf 'subjectAltName=DNS:wrong.test\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > wrong-host.ext
openssl x509 -req -in wrong-host.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile wrong-host.ext -out wrong-host.pem 2>/dev/null
openssl req -x509 $ec -days 2 -subj "/CN=Unknown Test CA" -keyout other-ca.key -out other-ca.pem \
  -addext "basicConstraints=critical,CA:TRUE" 2>/dev/null
chmod 600 ./*.key
