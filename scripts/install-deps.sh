#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need. Quiet and quick when
# everything is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  libcurl4-openssl-dev rapidjson-dev libgtest-dev libgmock-dev
  # the release build's static libcurl (cmake/static_libcurl.cmake): the archives its
  # dependencies ship, and the shared libraries that stay shared
  libnghttp2-dev libssh2-1-dev libpsl-dev librtmp-dev libldap-dev libzstd-dev libbrotli-dev
  zlib1g-dev libgnutls28-dev nettle-dev libgmp-dev libtasn1-6-dev libidn2-dev libunistring-dev
  libssl-dev libkrb5-dev libsasl2-dev libp11-kit-dev
  # wine64 only suggests its preloader, without which about one wine start in ten thousand
  # exits 1 before the program runs (cmake/wine-run.sh).
  g++-mingw-w64-x86-64 wine64 wine64-preloader
  python3 openssl curl ca-certificates
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
