#!/usr/bin/env bash
# Installs everything Tavrel needs to build and test on Debian 12: the Debian
# packages of scripts/apt-packages.txt, Node.js where it is missing, the npm
# package mdb-reader (an independent reader of Access files for the tests),
# and the locales the tests use. Runs as root, or through sudo.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

packages=$(sed -e 's/#.*//' "$here/scripts/apt-packages.txt" | tr -s ' \n' ' ')
missing=$(dpkg-query -W -f='${Package} ${Status}\n' $packages 2>/dev/null | awk '$4 != "installed" {print $1}' || true)
# dpkg-query says nothing of packages it has never heard of: count those too.
for p in $packages; do
  dpkg-query -W "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$(echo $missing)" ]; then
  echo "setup: installing Debian packages:$missing"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $packages
fi
if ! command -v node >/dev/null 2>&1; then
  echo "setup: installing Node.js"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nodejs npm
fi

# Locales the parsing tests switch to.
need_locales=""
for l in en_US.UTF-8 de_DE.UTF-8 fr_FR.UTF-8; do
  locale -a 2>/dev/null | grep -qi "^${l%%.*}.utf8$" || need_locales="$need_locales $l"
done
if [ -n "$need_locales" ]; then
  echo "setup: generating locales:$need_locales"
  for l in $need_locales; do
    as_root sed -i "s/^# *\(${l} UTF-8\)/\1/" /etc/locale.gen
    grep -q "^${l} UTF-8" /etc/locale.gen || echo "${l} UTF-8" | as_root tee -a /etc/locale.gen >/dev/null
  done
  as_root locale-gen >/dev/null
fi

# mdb-reader for the cross-checks of written Access files.
if [ ! -d "$here/tests/node/node_modules/mdb-reader" ]; then
  echo "setup: installing mdb-reader"
  (cd "$here/tests/node" && npm install --no-save --no-package-lock --no-audit --no-fund --loglevel=error)
fi
echo "setup: done"
