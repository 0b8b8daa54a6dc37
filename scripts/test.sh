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

# Runs ctest in a folder and keeps its summary for the end.
run_ctest() {
    local stage=$1 dir=$2
    shift 2
    local log="$LOGS/$stage.ctest"
    ctest --test-dir "$dir" -j"$JOBS" --output-on-failure --timeout "$TIMEOUT" "$@" 2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    local summary
    summary=$(grep -E 'tests passed|No tests were found' "$log" | tail -1)
    if [ "$rc" -eq 0 ]; then record "$stage" PASS "$summary"; else record "$stage" FAIL "$summary"; fi
    if [ "$rc" -ne 0 ]; then
        # The names of the failed tests, and each one's output run alone,
        # go to the end, where a cut log still shows them. The stage stays
        # failed whatever the second run says.
        sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^[[:space:]]+[0-9]+ - ' |
            head -20 >"$LOGS/$stage.failed"
        ctest --test-dir "$dir" --rerun-failed --output-on-failure --timeout "$TIMEOUT" \
            >"$LOGS/$stage.rerun" 2>&1
        FAILURES+=("$(printf '%s: failed tests\n%s\n%s alone again:\n%s' "$stage" \
            "$(cat "$LOGS/$stage.failed")" "$stage" "$(tail -60 "$LOGS/$stage.rerun")")")
    fi
    return "$rc"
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
    note "Failures"
    printf '%s\n\n' "${FAILURES[@]}"
fi

note "Summary"
printf '%s\n' "${RESULTS[@]}"
exit "$FAILED"
