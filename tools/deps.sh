#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need, when they are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ gcc pkg-config                  # build
  python3 iproute2                                      # board harness (tools/sim)
  googletest libgtest-dev libgmock-dev                  # unit tests
  clang-14 libclang-rt-14-dev                           # fuzz targets (libFuzzer)
  libbenchmark-dev lua5.4                               # benchmarks and their reference peer
  python3-pymodbus python3-serial python3-serial-asyncio  # Modbus peers
  libmodbus-dev                                         # reference slave and client
  tshark iputils-arping                                 # frame decoding, address announcement
  g++-arm-linux-gnueabi qemu-user file                  # the board's build, its tests under emulation
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
