#!/usr/bin/env bash
# The built-in demo: shows what Tavrel can do today, and says what it cannot.
set -euo pipefail
build="${1:?usage: demo.sh BUILD-DIR}"
echo "demo: Tavrel $(grep -o '"[0-9.]*"' "$build/generated/TavrelVersion.h" | tr -d '"') built in $build"
echo "demo: the MySQL-to-Access conversion is not built yet; nothing is converted."
