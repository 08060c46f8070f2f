#!/usr/bin/env bash
# Installs those of the named Debian packages that are not installed yet; prints
# nothing when all are. With --arch A first, adds the foreign architecture A before
# installing. Never removes a package: one that conflicts with an installed package
# makes the install fail instead of quietly taking the other away.
set -euo pipefail

arch=""
if [ "${1:-}" = "--arch" ]; then
  arch="$2"
  shift 2
fi

missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ -n "$arch" ]; then
  dpkg --print-foreign-architectures | grep -qx "$arch" || $sudo dpkg --add-architecture "$arch"
fi
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends --no-remove "${missing[@]}" >/dev/null
