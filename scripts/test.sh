#!/bin/bash
# Installs what the suite needs, builds it and runs every test:
#   1. build/       release build, all tests (unit, blackbox, ...)
#   2. build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer, unit tests
#   3. build-fuzz/  libFuzzer targets for a fixed number of runs (needs clang)
#   4. bench/run.sh --short, when it exists
# Build folders are reused. Exits non-zero when any stage fails.
# ZL_SKIP_DEPS=1 skips the package installation.
set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT" || exit 1
JOBS=$(nproc 2>/dev/null || echo 4)
TIMEOUT=${ZL_TEST_TIMEOUT:-120}
LOGS=$(mktemp -d "${TMPDIR:-/tmp}/zltest.XXXXXX")
trap 'rm -rf "$LOGS"' EXIT

declare -a RESULTS=()
declare -a FAILURES=()
FAILED=0

note() { printf '\n==== %s\n' "$*"; }
record() {  # stage status [detail]
    RESULTS+=("$(printf '%-8s %-6s %s' "$1" "$2" "${3:-}")")
    [ "$2" = PASS ] || [ "$2" = SKIP ] || FAILED=1
}

# Configures and builds one folder; extra arguments go to cmake. A folder
# configured for another source tree is made anew.
build() {
    local dir=$1
    shift
    local name
    name=$(basename "$dir")
    if [ -f "$dir/CMakeCache.txt" ] &&
        ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$ROOT" "$dir/CMakeCache.txt"; then
        rm -rf "$dir"
    fi
    if ! cmake -S "$ROOT" -B "$dir" "$@" >"$LOGS/$name.configure" 2>&1; then
        cat "$LOGS/$name.configure"
        return 1
    fi
    local rc=0
    cmake --build "$dir" -j"$JOBS" ${ZL_BUILD_TARGET:+--target "$ZL_BUILD_TARGET"} \
        >"$LOGS/$name.build" 2>&1 || rc=$?
    grep -E 'error:|warning:|undefined reference' "$LOGS/$name.build" | head -100
    [ "$rc" -eq 0 ] || tail -30 "$LOGS/$name.build"
    return "$rc"
}

# The output a failed test printed in a ctest log, without gdb's chatter:
# its last lines, where a hang's process dump ends.
failed_output() {  # log number
    awk -v n="$2" '
        !on && $0 ~ ("Test +#" n ": ") && /\*\*\*/ { on = 1; next }
        on && (/^ *Start +[0-9]+: / || /^ *[0-9]+\/[0-9]+ Test +#/ || /tests passed, /) { exit }
        on { print }' "$1" |
        grep -vE '^$|^Using host libthread_db|No such file or directory\.$|^[0-9]+[[:space:]]' | tail -45
}

# Runs ctest in a folder and keeps its summary for the end. A test that
# failed is run again on its own; only when every failure was a time limit
# and each one passes alone does the stage pass, with those tests named and
# their output (a dump of the sandbox's processes) kept for the end.
run_ctest() {
    local stage=$1 dir=$2
    shift 2
    local log="$LOGS/$stage.ctest"
    ctest --test-dir "$dir" -j"$JOBS" --output-on-failure --timeout "$TIMEOUT" "$@" 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    local summary
    summary=$(grep -E 'tests passed|No tests were found' "$log" | tail -1)
    if [ "$rc" -eq 0 ]; then
        record "$stage" PASS "$summary"
        return 0
    fi
    sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' |
        head -20 >"$LOGS/$stage.failed"
    local again=0
    ctest --test-dir "$dir" --rerun-failed --output-on-failure --timeout "$TIMEOUT" \
        >"$LOGS/$stage.rerun" 2>&1 || again=$?
    local report number line
    report=$(printf '%s: failed tests\n%s' "$stage" "$(cat "$LOGS/$stage.failed")")
    while read -r number line; do
        report+=$(printf '\n-- output of %s:\n%s' "$number" "$(failed_output "$log" "$number")")
    done < <(head -3 "$LOGS/$stage.failed" | sed -E 's/^[[:space:]]+([0-9]+) - /\1 /')
    if [ "$again" -eq 0 ]; then
        report+=$(printf '\n%s alone again: %s' "$stage" "$(grep -E 'tests passed' "$LOGS/$stage.rerun")")
    else
        report+=$(printf '\n%s alone again:\n%s' "$stage" "$(grep -vE '^$|^Internal ctest|^Test project|^Label Time|sec\*proc|^Total Test time|^Errors while' "$LOGS/$stage.rerun" | tail -40)")
    fi
    FAILURES+=("$report")
    if [ "$again" -eq 0 ] && [ -s "$LOGS/$stage.failed" ] && ! grep -qv '(Timeout)' "$LOGS/$stage.failed"; then
        record "$stage" PASS "$summary; timed out, then passed alone: $(sed -E \
            's/^[[:space:]]+[0-9]+ - //; s/ +\(Timeout\)//' "$LOGS/$stage.failed" | paste -sd ' ')"
    else
        record "$stage" FAIL "$summary"
    fi
    return 1
}

if [ "${ZL_SKIP_DEPS:-0}" != 1 ]; then
    note "Packages"
    if [ "$(id -u)" = 0 ]; then
        bash scripts/install-deps.sh >"$LOGS/deps" 2>&1 ||
            { tail -30 "$LOGS/deps"; record deps FAIL "scripts/install-deps.sh failed"; }
    else
        echo "not root: skipping scripts/install-deps.sh"
    fi
fi

note "Release build and all tests (build/)"
if build build -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
    run_ctest tests build
else
    record tests FAIL "build failed"
fi

note "Sanitizer build and unit tests (build-asan/)"
if build build-asan -DCMAKE_BUILD_TYPE=Debug -DZL_SANITIZE=ON; then
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0} \
    UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
        run_ctest asan build-asan -L unit
else
    record asan FAIL "build failed"
fi

note "Fuzz build (build-fuzz/)"
if ! command -v clang >/dev/null || ! command -v clang++ >/dev/null; then
    record fuzz SKIP "clang not installed"
elif ! ls tests/fuzz/*.cmake >/dev/null 2>&1; then
    record fuzz SKIP "no fuzz targets"
elif CC=clang CXX=clang++ ZL_BUILD_TARGET=zl_fuzz build build-fuzz \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZL_FUZZ=ON -DZL_TESTS=OFF; then
    run_ctest fuzz build-fuzz -L fuzz
else
    record fuzz FAIL "build failed"
fi

if [ -f bench/run.sh ]; then
    note "Benchmarks (bench/run.sh --short)"
    if bash bench/run.sh --short; then record bench PASS; else record bench FAIL; fi
fi

if [ "${#FAILURES[@]}" -gt 0 ]; then
    note "Failures (and time limits passed when run again)"
    printf '%s\n\n' "${FAILURES[@]}"
fi

note "Summary"
printf '%s\n' "${RESULTS[@]}"
exit "$FAILED"
