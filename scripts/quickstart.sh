#!/usr/bin/env bash
# The two commands of the README's quick start.
#   scripts/quickstart.sh demo   set up, build, and run the built-in demo
#   scripts/quickstart.sh test   set up, build, and run every test
# Both install what they need first (scripts/setup.sh).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
mode="${1:-}"
jobs="$(nproc)"

build() {  # build DIR CMAKE-ARGS...
  local dir="$1"; shift
  cmake -S "$here" -B "$dir" -G Ninja "$@" > "$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs"
}

case "$mode" in
  demo)
    bash scripts/setup.sh
    build build -DCMAKE_BUILD_TYPE=Release -DTAVREL_BUILD_TESTS=OFF
    bash scripts/demo.sh "$here/build"
    ;;
  test)
    bash scripts/setup.sh
    start=$(date +%s)
    # The whole program with every test.
    build build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_BUILD_TESTS=ON
    status=0
    (cd build && ctest -j "$jobs" --output-on-failure) || status=1
    # The Access engine again under AddressSanitizer and UndefinedBehaviorSanitizer.
    build build-asan -DCMAKE_BUILD_TYPE=Debug -DTAVREL_ENGINE_ONLY=ON -DTAVREL_SANITIZE=ON -DTAVREL_BUILD_TESTS=ON
    (cd build-asan && ctest -j "$jobs" --output-on-failure -L jet) || status=1
    # A short run of the fuzz targets, built with clang's libFuzzer.
    if [ -f fuzz/CMakeLists.txt ]; then
      CC=clang CXX=clang++ build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVREL_ENGINE_ONLY=ON -DTAVREL_BUILD_FUZZ=ON -DTAVREL_BUILD_TESTS=ON
      (cd build-fuzz && ctest --output-on-failure -L fuzz) || status=1
    fi
    echo "quickstart: tests took $(( $(date +%s) - start )) s"
    exit $status
    ;;
  *)
    echo "usage: $0 demo|test" >&2
    exit 2
    ;;
esac
