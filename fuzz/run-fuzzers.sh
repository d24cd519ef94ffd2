#!/usr/bin/env bash
# Runs the libFuzzer targets of a KXIM_FUZZ build (make fuzz), each for a set time, as many at
# once as there are jobs, and prints one results row per target.
#   fuzz/run-fuzzers.sh <build folder> [seconds, 60] [jobs, nproc] [target ...]
# Without target names every <name>_fuzzer of the build runs. Each target starts from its
# seeds and regression inputs and its working corpus <build>/fuzz-corpus/<name>, where the
# inputs it finds are kept from run to run. Inputs that crash, leak, trip a sanitizer, take
# more than 5 s or pass 2 GiB are written to <build>/findings/<name>/; the run's output goes
# to <build>/findings/<name>.log; the rows also go to <build>/findings/results.md.
set -uo pipefail

build=${1:?usage: fuzz/run-fuzzers.sh <build folder> [seconds] [jobs] [target ...]}
seconds=${2:-60}
jobs=${3:-$(nproc)}
shift $(($# < 3 ? $# : 3))
here=$(cd "$(dirname "$0")" && pwd)

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for binary in "$build"/fuzz/*_fuzzer; do
        [ -x "$binary" ] && targets+=("$(basename "$binary" _fuzzer)")
    done
fi
if [ ${#targets[@]} -eq 0 ]; then
    echo "run-fuzzers: no fuzz targets in $build/fuzz (build them with make fuzz)" >&2
    exit 1
fi

# Inputs longer than this are not tried: the documents and files get more room than the
# one-line texts.
max_len() {
    case $1 in
    xmlparser | progress | driverxml | plist | macho | textfile) echo 16384 ;;
    *) echo 4096 ;;
    esac
}

run_one() {
    local name=$1
    local corpus="$build/fuzz-corpus/$name" findings="$build/findings/$name"
    mkdir -p "$corpus" "$findings"
    local inputs=("$corpus" "$here/corpus/$name")
    [ -d "$here/regressions/$name" ] && inputs+=("$here/regressions/$name")
    local options=(-max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048
                   -max_len="$(max_len "$name")" -print_final_stats=1
                   -artifact_prefix="$findings/")
    local start=$SECONDS
    touch "$build/findings/$name.start"
    ASAN_OPTIONS=detect_leaks=1:symbolize=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build/fuzz/${name}_fuzzer" "${options[@]}" "${inputs[@]}" \
        >"$build/findings/$name.log" 2>&1
    echo $((SECONDS - start)) >"$build/findings/$name.seconds"
}

mkdir -p "$build/findings"
running=0
for name in "${targets[@]}"; do
    if [ ! -x "$build/fuzz/${name}_fuzzer" ]; then
        echo "run-fuzzers: no target $build/fuzz/${name}_fuzzer" >&2
        exit 1
    fi
    if [ "$running" -ge "$jobs" ]; then
        wait -n
        running=$((running - 1))
    fi
    echo "run-fuzzers: $name for ${seconds}s" >&2
    run_one "$name" &
    running=$((running + 1))
done
wait

# One row per target: executions and coverage from libFuzzer's final statistics and its
# last status line, findings as the files this run wrote.
results="$build/findings/results.md"
{
    echo "| target | executions | time | coverage | findings |"
    echo "|---|---|---|---|---|"
    for name in "${targets[@]}"; do
        log="$build/findings/$name.log"
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
        coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
        found=$(find "$build/findings/$name" -type f -newer "$build/findings/$name.start" \
            \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
        echo "| $name | ${runs:-?} | $(cat "$build/findings/$name.seconds")s | ${coverage:-?} | $found |"
    done
} | tee "$results"

# Nonzero when anything was found, so that a campaign that found something does not pass.
! grep -q '| [1-9][0-9]* |$' "$results"
