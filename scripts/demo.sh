#!/bin/bash
# The suite's main job, without touching the host: installs what is needed,
# builds, then runs the monitor service against a simulated UPS on a
# pseudo-terminal inside a sandbox (private /etc/zoltplus, /tmp, network,
# IPC and process ids) and shows what it sees: the error log, readings of
# segment "1", the event log, notices and the calls of the outside programs
# (mail, pop-up program, shutdown command), which are recording stand-ins.
#
# Usage: bash scripts/demo.sh [--seconds N] [--every N] [--protocol P]
#                             [--power-failure] [--no-deps]
#   --seconds N      how long to watch (default 60; Ctrl-C stops earlier)
#   --every N        seconds between two looks (default 5)
#   --protocol P     trv-b (default), trv-c, trv-a, omron or contact
#   --power-failure  the mains fail after 10 s (countdown 1 minute)
#   --no-deps        skip scripts/install-deps.sh
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${ZL_BUILD_DIR:-$ROOT/build}

WATCH=60
EVERY=5
PROTOCOL=trv-b
POWER_FAILURE=0
DEPS=1
INSIDE=0
ARGS=("$@")
while [ $# -gt 0 ]; do
    case $1 in
    --seconds) WATCH=${2:?}; shift ;;
    --every) EVERY=${2:?}; shift ;;
    --protocol) PROTOCOL=${2:?}; shift ;;
    --power-failure) POWER_FAILURE=1 ;;
    --no-deps) DEPS=0 ;;
    --in-sandbox) INSIDE=1 ;;
    -h | --help) sed -n '2,16p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
    esac
    shift
done
case $PROTOCOL in trv-b | trv-c | trv-a | omron | contact) ;;
*) echo "demo.sh: unknown protocol $PROTOCOL" >&2; exit 2 ;;
esac
[[ $WATCH =~ ^[0-9]+$ && $EVERY =~ ^[1-9][0-9]*$ ]] || { echo "demo.sh: bad number" >&2; exit 2; }

find_built() {  # name: first built file of that name under tests/upssim
    find "$BUILD/tests/upssim" -maxdepth 3 -type f -name "$1" 2>/dev/null | head -1 || true
}

# ---------------------------------------------------------------- on the host
if [ "$INSIDE" = 0 ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "demo.sh: run as root (the sandbox needs it)" >&2
        exit 1
    fi
    if [ "$DEPS" = 1 ] && [ "${ZL_SKIP_DEPS:-0}" != 1 ]; then
        echo "== Installing packages (scripts/install-deps.sh)"
        bash "$ROOT/scripts/install-deps.sh" >/tmp/zl-demo-deps.log 2>&1 ||
            { tail -20 /tmp/zl-demo-deps.log; exit 1; }
        rm -f /tmp/zl-demo-deps.log
    fi
    echo "== Building into $BUILD"
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    targets=(zlmonpro zlshow zlsetup zlsandbox-run)
    if [ -f "$ROOT/tests/upssim/CMakeLists.txt" ]; then targets+=(upssim); fi
    if ! cmake --build "$BUILD" -j"$(nproc)" --target "${targets[@]}" >/tmp/zl-demo-build.log 2>&1; then
        grep -E 'error' /tmp/zl-demo-build.log | head -20
        echo "demo.sh: build failed (log: /tmp/zl-demo-build.log)" >&2
        exit 1
    fi
    rm -f /tmp/zl-demo-build.log
    exec "$BUILD/tests/zlsandbox-run" --keep "$ROOT" --keep "$BUILD" -- \
        bash "$ROOT/scripts/demo.sh" --in-sandbox "${ARGS[@]}"
fi

# ------------------------------------------------------------- in the sandbox
cd /tmp
export PATH=/tmp/standins/bin:$PATH
MONITOR=$BUILD/monitor/zlmonpro
SHOW=$BUILD/tests/zlshow
UPSSIM=$(find_built upssim)
SHIM=$(find_built libzlmodemshim.so)
PORT=/tmp/ups0
SETUP=(--port "$PORT")

STOP=0
trap 'STOP=1' INT TERM

# What to show: each file's new lines since the last look.
declare -A SEEN=()
show_new() {  # file label
    local file=$1 label=$2 have old
    [ -f "$file" ] || return 0
    have=$(wc -l <"$file")
    old=${SEEN[$file]:-0}
    [ "$have" -gt "$old" ] || return 0
    echo "-- $label"
    tail -n +"$((old + 1))" "$file" | head -n "$((have - old))" | tr -d '\r' | sed 's/^/   /'
    SEEN[$file]=$have
}

# ---- Power-failure scenario: what the simulated UPS does, and when.
SCENARIO=
if [ "$POWER_FAILURE" = 1 ]; then
    SCENARIO=/tmp/power-failure.scenario
    cat >"$SCENARIO" <<'EOF'
# seconds after the simulator's start, then a simulator command
10 mains fail
EOF
    SETUP+=(--countdown 1 --email operator@localhost)
    [ "$WATCH" -ge 100 ] || WATCH=100
fi
# ---- end of the scenario

if [ "$PROTOCOL" = contact ]; then
    SETUP+=(--contact)
    if [ -n "$SHIM" ]; then
        export ZL_MODEM_LINES=/tmp/modem.lines ZL_MODEM_RECORD=/tmp/modem.record
        : >"$ZL_MODEM_LINES"
    fi
fi

echo "== Sandbox ready: /etc/zoltplus and /tmp are private to this run"
if [ -n "$UPSSIM" ]; then
    sim=("$UPSSIM" --protocol "$PROTOCOL" --link "$PORT" --control /tmp/upssim.ctl
        --record /tmp/upssim.record)
    [ -z "$SCENARIO" ] || sim+=(--scenario "$SCENARIO")
    "${sim[@]}" >/tmp/upssim.out 2>&1 &
    SIM_PID=$!
    for _ in $(seq 100); do [ -e "$PORT" ] && break; sleep 0.05; done
    if [ -e "$PORT" ]; then
        echo "== Simulated $PROTOCOL UPS on $(readlink "$PORT") (linked as $PORT)"
    else
        echo "== The UPS simulator did not start:"; sed 's/^/   /' /tmp/upssim.out
    fi
else
    SIM_PID=
    echo "== The UPS is not simulated (upssim is not built yet): nothing answers on $PORT,"
    echo "   so the monitor will report that communication with the UPS is lost."
fi

"$BUILD/tests/zlsetup" "${SETUP[@]}"
echo "== Configuration written (UPS port $PORT); stand-ins installed for mail, notepop,"
echo "   agentpoll, mibserve, /etc/zoltplus/down and the shutdown command"

monitor=("$MONITOR")
if [ "$PROTOCOL" = contact ]; then
    # The simulator asserts a line for an alarm: active-high levels.
    monitor=("$MONITOR" VOLTLEVELS=111)
    [ -z "$SHIM" ] || monitor=(env LD_PRELOAD="$SHIM" "${monitor[@]}")
fi
"${monitor[@]}" >/tmp/monitor.out 2>&1 || true
monitor_pid() { "$SHOW" --pid 2>/dev/null || echo 0; }
for _ in $(seq 100); do [ "$(monitor_pid)" -gt 0 ] && break; sleep 0.1; done
MON_PID=$(monitor_pid)
if [ "$MON_PID" -gt 0 ]; then
    echo "== Monitor started (pid $MON_PID); watching for $WATCH s, Ctrl-C stops"
else
    echo "== The monitor did not register in segment \"1\"; its output:"
    sed 's/^/   /' /tmp/monitor.out
fi

look() {
    echo
    echo "======== $1"
    show_new /etc/zoltplus/ZOLTPRO.ERR "error log"
    show_new /tmp/monitor.out "monitor output"
    "$SHOW" 2>&1 | sed 's/^/   /' || true
    show_new /etc/zoltplus/ZOLTPRO.LOG "event log"
    show_new /etc/zoltplus/ZOLTPRO.DAT "data log"
    local r
    for r in /tmp/records/*; do
        if [ -f "$r" ]; then show_new "$r" "stand-in: $(basename "$r")"; fi
    done
}

start=$(date +%s)
while [ "$STOP" = 0 ]; do
    now=$(date +%s)
    look "t = $((now - start)) s"
    if [ "$MON_PID" -gt 0 ] && ! kill -0 "$MON_PID" 2>/dev/null; then
        echo "== The monitor has ended"
        break
    fi
    [ "$((now - start))" -lt "$WATCH" ] || break
    left=$((WATCH - (now - start)))
    sleep "$((left < EVERY ? left : EVERY))" || true
done

echo
echo "== Stopping"
if [ "$MON_PID" -gt 0 ] && kill -0 "$MON_PID" 2>/dev/null; then
    kill -TERM "$MON_PID" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$MON_PID" 2>/dev/null || break; sleep 0.1; done
fi
[ -z "$SIM_PID" ] || kill -TERM "$SIM_PID" 2>/dev/null || true
show_new /etc/zoltplus/ZOLTPRO.ERR "error log"
show_new /tmp/monitor.out "monitor output"
if [ -f /tmp/upssim.record ]; then
    echo "-- simulator: $(grep -c '^RX' /tmp/upssim.record || true) bytes received," \
        "$(grep -c '^TX' /tmp/upssim.record || true) replies sent"
fi
echo "== Done; leaving the sandbox ends everything that ran in it."
