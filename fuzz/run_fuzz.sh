#!/bin/sh
# Runs a libFuzzer target for a while, seeded with the Access-made fixtures.
# usage: run_fuzz.sh FUZZER SECONDS WORKDIR
# Skips (exit 77) when the shared fixtures are absent.
fuzzer=$1
seconds=$2
work=$3
fixtures=${TAVREL_SHARED_DIR:-}/testdata/access
if [ -z "${TAVREL_SHARED_DIR:-}" ] || [ ! -d "$fixtures" ]; then
  echo "skipped: shared fixtures not found (TAVREL_SHARED_DIR)"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/corpus" "$work/seeds" "$work/artifacts"
# Files up to 1 MB seed the run; the encrypted ones only exercise the refusal.
for f in "$fixtures"/*.mdb "$fixtures"/*.accdb; do
  [ "$(wc -c < "$f")" -le 1048576 ] && cp "$f" "$work/seeds/"
done
exec "$fuzzer" -max_total_time="$seconds" -max_len=1048576 -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "$work/seeds"
