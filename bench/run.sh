#!/bin/bash
# The monitor's benchmark: runs the built monitor against the simulated
# version-C UPS inside a sandbox (private /etc/zoltplus, /tmp, network, IPC
# and process ids) and prints, each with its target and PASS or MISS:
#   round   poll-round duration against the least the exchange timings allow
#   cpu     the monitor's CPU time per UPS exchange and against the floor of
#           the prescribed sleeps (and per 30 s of polling, as a figure)
#   memory  its peak resident memory (VmHWM)
# and then, when the manager is built, the manager's figures (bench/zlmgrbench.cpp):
#   steady / dialog / changing  zlmgrpro's CPU per 30 s: a steady UPS, the same
#                      with Settings... open, readings changing; memory its peak RSS
# and the dialogs' figures (bench/zldialogbench.cpp): menu item to dialog,
# OK to the monitor's notice, the scope's day plot of a full data log.
#
# Then the SNMP manager's figures (cpu, memory, trap latency; see below), and
# the log views' (page of a 100 MB log, purge against cp; bench/zlhistbench.cpp).
#
# Usage: bash bench/run.sh [--seconds N] [--short] [--build DIR]
#   --seconds N   seconds of polling (default 60)
#   --short       about 20 s; figures only (no PASS or MISS): exits 0 unless the run failed
#   --build DIR   the build tree to use (default build/); nothing is built here
# Exit status: 0 all targets met (or --short), 1 a target missed, 2 the run failed.
set -uo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$ROOT/build
SECONDS_ARG=60
SHORT=0
while [ $# -gt 0 ]; do
    case $1 in
    --seconds) SECONDS_ARG=${2:-}; shift ;;
    --short) SHORT=1 ;;
    --build) BUILD=${2:-}; shift ;;
    -h | --help) sed -n '2,14p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
    esac
    shift
done
[[ $SECONDS_ARG =~ ^[0-9]+$ ]] && [ "$SECONDS_ARG" -ge 10 ] ||
    { echo "run.sh: --seconds takes a number of at least 10" >&2; exit 2; }
BUILD=$(cd "$BUILD" 2>/dev/null && pwd) || { echo "run.sh: no build tree at $BUILD" >&2; exit 2; }

BENCH=$BUILD/bench/zlbench
SANDBOX=$BUILD/tests/zlsandbox-run
for f in "$BENCH" "$SANDBOX" "$BUILD/monitor/zlmonpro"; do
    if [ ! -x "$f" ]; then
        echo "run.sh: $f is not built (build the tree first: cmake --build $BUILD)" >&2
        exit 2
    fi
done

args=(--seconds "$SECONDS_ARG")
[ "$SHORT" = 0 ] || args=(--short)
"$SANDBOX" --keep "$ROOT" --keep "$BUILD" -- "$BENCH" "${args[@]}"
rc=$?

# ---- The SNMP manager: agentpoll polling the test agent, in its own sandbox.
#   cpu     agentpoll's time on a CPU per 30 s of polling (with what one send
#           and receive a pass cost alone on this machine)
#   memory  its peak resident memory (VmHWM)
#   trap    the time from a trap's arrival to the notice on the monitor's port
AGENTPOLL_BENCH=$BUILD/bench/zlbench-agentpoll
if [ -x "$AGENTPOLL_BENCH" ]; then
    echo
    "$SANDBOX" --keep "$ROOT" --keep "$BUILD" -- "$AGENTPOLL_BENCH" "${args[@]}"
    arc=$?
    if [ "$arc" -gt "$rc" ]; then rc=$arc; fi
fi

# ---- The graphical manager (zlmgrbench), in a sandbox of its own ----
MGRBENCH=$BUILD/bench/zlmgrbench
if [ -x "$MGRBENCH" ]; then
    echo
    margs=()
    [ "$SHORT" = 0 ] || margs=(--short)
    "$SANDBOX" --keep "$ROOT" --keep "$BUILD" -- "$MGRBENCH" "${margs[@]}"
    mrc=$?
    # The worse of the two results.
    if [ "$mrc" -gt "$rc" ]; then rc=$mrc; fi
fi
# ---- end of the manager's block

# ---- The manager's dialogs (zldialogbench): menu to dialog, OK to notice, scope plot
DIALOGBENCH=$BUILD/bench/zldialogbench
if [ -x "$DIALOGBENCH" ]; then
    echo
    "$SANDBOX" --keep "$ROOT" --keep "$BUILD" -- "$DIALOGBENCH"
    drc=$?
    if [ "$drc" -gt "$rc" ]; then rc=$drc; fi
fi

# ---- The log views (bench/zlhistbench.cpp), in a sandbox of its own:
#   page      one page of a 100 MB data log read and formatted (worst of 20)
#   purge/cp  a purge of that log against a plain cp of it, side by side
HISTBENCH=$BUILD/bench/zlhistbench
if [ -x "$HISTBENCH" ]; then
    echo
    hargs=()
    [ "$SHORT" = 0 ] || hargs=(--short)
    "$SANDBOX" --keep "$ROOT" --keep "$BUILD" -- "$HISTBENCH" "${hargs[@]}"
    hrc=$?
    if [ "$hrc" -gt "$rc" ]; then rc=$hrc; fi
fi
# ---- end of the log views' block
if [ "$rc" = 1 ] && [ "$SHORT" = 1 ]; then
    echo "run.sh: short run, figures only"
    exit 0
fi
exit "$rc"
