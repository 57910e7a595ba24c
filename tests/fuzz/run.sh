#!/bin/sh
# Run every fuzz target for the given number of seconds, starting from its
# checked-in seed corpus; new findings stop the run with the crashing input
# saved in build/fuzz/findings/.
set -e
cd "$(dirname "$0")/../.."
seconds=${1:-20}
# The targets' scratch folders: a target stops when its time is up and
# cannot remove its own.
fuzz_tmp=$(mktemp -d "${TMPDIR:-/tmp}/marlup-fuzz-run.XXXXXX")
trap 'rm -rf "$fuzz_tmp"' EXIT
export TMPDIR="$fuzz_tmp"
mkdir -p build/fuzz/findings
for target in build/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  seeds=tests/fuzz/seeds/${name%_fuzz}
  echo "== $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix=build/fuzz/findings/ \
    "$corpus" $( [ -d "$seeds" ] && echo "$seeds" ) 2>&1 | grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|==|SUMMARY|INFO: Running)' || true
  # A crash leaves an artifact behind.
  if ls build/fuzz/findings/ 2>/dev/null | grep -q .; then
    echo "fuzz target $name found a crash: build/fuzz/findings/"; exit 1
  fi
done
