#!/bin/sh
# Every test, phase by phase: the host suite (in a shuffled order, to catch a
# test that leaves process-wide state behind), the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, the suite built for i386
# (-m32, run through qemu-i386: the product's word size), the stub built a
# second time in other folders and compared byte for byte, every Windows
# end-to-end script tests/e2e/*-wine.sh under Wine, and the fuzz targets for a
# few seconds each. A failed phase does not stop the others.
#
# Ends with each phase's time and one line over all suites, "N passed, N
# failed", counting GoogleTest cases and Wine scenarios (a phase that fails
# without naming a case counts as one failure). Exits non-zero when anything
# failed.
#
# Usage: tests/run-all.sh [--build] [PHASE...]
#   --build   first install what is missing and build every suite, each a
#             timed phase too; a failure there stops the run (make test)
#   PHASE     unit asan unit32 repro wine fuzz (default: all)
# FUZZ_SECONDS sets the seconds per fuzz target (20), JOBS the build's jobs,
# GTEST_SEED the order of the shuffled host suite.
set -u
cd "$(dirname "$0")/.."

build=no
if [ "${1:-}" = --build ]; then
    build=yes
    shift
fi
phases=${*:-unit asan unit32 repro wine fuzz}

# Everything the tests put in a temporary folder goes in one, removed at the
# end, whatever happened.
run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/marlup-test-run.XXXXXX")
trap 'rm -rf "$run_tmp"' EXIT
trap 'rm -rf "$run_tmp"; exit 130' INT
trap 'rm -rf "$run_tmp"; exit 143' TERM
export TMPDIR="$run_tmp"

passed=0
failed=0
summary=

# count_gtest LOG STATUS: adds the cases of a GoogleTest run to the totals.
count_gtest() {
    p=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p' "$1" | tail -n 1)
    f=$(sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\{0,1\}, listed below.*/\1/p' "$1" | tail -n 1)
    passed=$((passed + ${p:-0}))
    f=${f:-0}
    # A crash or a failed start leaves no count behind: one failure.
    [ "$2" -ne 0 ] && [ "$f" -eq 0 ] && f=1
    failed=$((failed + f))
}

# count_tap LOG STATUS: adds the "ok"/"not ok" lines of a Wine script (skips
# count neither way).
count_tap() {
    p=$(grep -c '^ok - ' "$1" | tr -d ' ')
    s=$(grep -c '^ok - .*# skip' "$1" | tr -d ' ')
    f=$(grep -c '^not ok - ' "$1" | tr -d ' ')
    passed=$((passed + p - s))
    [ "$2" -ne 0 ] && [ "$f" -eq 0 ] && f=1
    failed=$((failed + f))
}

# phase NAME COMMAND...: runs a phase with its output shown and kept, and
# notes its time.
phase_status=0
phase() {
    name=$1
    shift
    echo "== $name"
    started=$(date +%s)
    phase_status=0
    # The status of the command, not of tee.
    { "$@" 2>&1; echo $? >"$run_tmp/status"; } | tee "$run_tmp/$name.log"
    phase_status=$(cat "$run_tmp/status")
    seconds=$(($(date +%s) - started))
    result=passed
    [ "$phase_status" -eq 0 ] || result=FAILED
    summary="$summary$(printf '%-10s %4d:%02d  %s' "$name" $((seconds / 60)) $((seconds % 60)) "$result")
"
}

# gtest_phase NAME BINARY [ARGUMENT...]: one GoogleTest run; $gtest_env holds
# NAME=VALUE words for its environment.
gtest_env=
gtest_phase() {
    name=$1 binary=$2
    shift 2
    if [ ! -x "$binary" ]; then
        echo "== $name"
        echo "missing $binary: build first (make test builds it)"
        failed=$((failed + 1))
        summary="$summary$(printf '%-10s %7s  %s' "$name" - "FAILED (not built)")
"
        return
    fi
    # shellcheck disable=SC2086 # NAME=VALUE words without blanks
    phase "$name" env $gtest_env "$binary" --gtest_brief=1 "$@"
    count_gtest "$run_tmp/$name.log" "$phase_status"
}

if [ "$build" = yes ]; then
    make="make --no-print-directory JOBS=${JOBS:-2}"
    # Packages first (the 32-bit ones too), then the builds.
    for step in "install:deps pe32-setup" "build:host stubs" "build-asan:asan" "build-m32:host32" \
        "build-fuzz:fuzz-build"; do
        # shellcheck disable=SC2086 # make targets
        phase "${step%%:*}" $make ${step#*:}
        if [ "$phase_status" -ne 0 ]; then
            echo "run-all: ${step%%:*} failed; no test ran" >&2
            printf '%s' "$summary"
            echo "$passed passed, $((failed + 1)) failed"
            exit 1
        fi
    done
fi

for p in $phases; do
    case $p in
        unit)
            # Shuffled, with the seed printed, so that an order that fails can
            # be run again.
            seed=${GTEST_SEED:-$(($(date +%s) % 99999 + 1))}
            echo "# unit: shuffled with seed $seed (GTEST_SEED=$seed tests/run-all.sh unit repeats the order)"
            gtest_phase unit build/host/marlup-tests --gtest_shuffle --gtest_random_seed="$seed"
            ;;
        asan)
            gtest_env="ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
            gtest_phase asan build/asan/marlup-tests
            gtest_env=
            ;;
        unit32)
            # i386 code through qemu-i386 (tests/e2e/pe32/setup.sh registers it).
            gtest_phase unit32 build/host32/marlup-tests
            ;;
        repro)
            # The stub built again from a copy of the sources elsewhere,
            # without the compiler cache, must be the same file.
            phase repro sh tests/repro/stub-repro.sh
            count_tap "$run_tmp/repro.log" "$phase_status"
            ;;
        wine)
            # Every scenario script, so that a new one needs no line here.
            for script in tests/e2e/*-wine.sh; do
                name=wine:$(basename "$script" -wine.sh)
                phase "$name" sh "$script"
                count_tap "$run_tmp/$name.log" "$phase_status"
            done
            ;;
        fuzz)
            phase fuzz sh tests/fuzz/run.sh "${FUZZ_SECONDS:-20}"
            [ "$phase_status" -eq 0 ] || failed=$((failed + 1))
            ;;
        *)
            echo "run-all: no phase $p (unit asan unit32 repro wine fuzz)" >&2
            exit 2
            ;;
    esac
done

echo
echo "== phase     time    result"
printf '%s' "$summary"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
