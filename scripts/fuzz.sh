#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan, UBSan), replays the checked-in
# corpus, then fuzzes each target for the given seconds (default 600).
#   scripts/fuzz.sh        a long run
#   scripts/fuzz.sh 20     what CI runs
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
build_dir=build-fuzz
targets=(numeric reply hextext requests)
scripts/build.sh fuzz "${targets[@]/#/fuzz_}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for t in "${targets[@]}"; do
    fuzzer="$build_dir/fuzz/fuzz_$t"
    seeds=(fuzz/corpus/$t/*)
    replayed=$("$fuzzer" -runs=0 "${seeds[@]}" 2>&1 | grep -c "^Executed ") || {
        echo "fuzz_$t fails on its corpus"
        exit 1
    }
    echo "fuzz_$t: corpus of $replayed inputs replayed"
done
# The targets fuzz side by side, each for the seconds given: the time is each one's.
pids=()
for t in "${targets[@]}"; do
    mkdir -p "$scratch/$t"
    # New inputs go to the scratch folder; the checked-in corpus is only read.
    "$build_dir/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=1024 \
        -print_final_stats=1 -artifact_prefix="$scratch/$t-" "$scratch/$t" "fuzz/corpus/$t" \
        2>"$scratch/$t.log" &
    pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if wait "${pids[$i]}"; then
        echo "fuzz_$t: $(grep -E '^stat::number_of_executed_units' "$scratch/$t.log" | awk '{print $2}') runs in ${seconds}s, no failure"
    else
        tail -n 40 "$scratch/$t.log"
        echo "fuzz_$t found a failure"
        failed=1
    fi
done
exit "$failed"
