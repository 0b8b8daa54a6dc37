#!/bin/sh
# Installs every Debian package the suite needs to build, run and be tested.
# Safe to run again: apt-get skips what is already there.
set -eu
if [ "$(id -u)" != 0 ]; then
    echo "install-deps.sh: run as root" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
    build-essential cmake pkg-config clang libclang-rt-dev \
    libgtest-dev libgmock-dev \
    libmotif-dev uil libxt-dev libx11-dev libxext-dev \
    libsnmp-dev snmpd snmp python3 \
    xvfb xfonts-base x11-apps x11-utils xdotool imagemagick \
    socat iproute2 util-linux procps strace gdb
