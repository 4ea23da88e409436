#!/bin/sh
# Runs the SQL fuzz target for a while, seeded with the scripts of
# jet_sql_seeds.txt (one per line) and a dictionary of Access SQL words.
# usage: run_sql_fuzz.sh FUZZER SECONDS WORKDIR
fuzzer=$1
seconds=$2
work=$3
here=$(dirname "$0")
rm -rf "$work"
mkdir -p "$work/corpus" "$work/seeds" "$work/artifacts"
n=0
while IFS= read -r line; do
  n=$((n + 1))
  printf '%s' "$line" > "$work/seeds/seed$n.sql"
done < "$here/jet_sql_seeds.txt"
exec "$fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
  -dict="$here/jet_sql.dict" -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "$work/seeds"
