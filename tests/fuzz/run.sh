#!/usr/bin/env bash
# run.sh FUZZER SEED_CORPUS SCRATCH SECONDS [FLAG...]: a bounded fuzzing run, with
# the FLAGs added to libFuzzer's. New inputs go to SCRATCH in the build tree; the
# seed corpus in the source tree is only read. KICKMERE_FUZZ_SECONDS, when set
# (make soak), runs it that long instead.
set -eu
fuzzer=$1 seeds=$2 scratch=$3 seconds=${KICKMERE_FUZZ_SECONDS:-$4}
shift 4
mkdir -p "$scratch"
exec "$fuzzer" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=1024 -print_final_stats=1 \
    -artifact_prefix="$scratch/" "$@" "$scratch" "$seeds"
