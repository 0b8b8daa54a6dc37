#!/bin/bash
# The suite's main job, without touching the host: installs what is needed,
# builds, then runs the monitor service against a simulated UPS on a
# pseudo-terminal inside a sandbox (private /etc/zoltplus, /tmp, network,
# IPC and process ids) and shows what it sees: the error log, readings of
# segment "1", the event log, notices and the calls of the outside programs
# (mail, pop-up program, shutdown command), which are recording stand-ins.
# When the graphical manager is built, its main window shows the UPS live
# beside the monitor: on your display when DISPLAY is set (a local ":N"
# display), otherwise on a private Xvfb with screenshots saved to a folder
# named at the end. Soon after the start each of its dialogs and windows is
# opened once from its menus (xdotool moves the pointer), kept in a
# screenshot and closed again.
#
# Usage: bash scripts/demo.sh [--seconds N] [--every N] [--protocol P]
#                             [--power-failure] [--remote-trap] [--no-deps]
#   --seconds N      how long to watch (default 60; Ctrl-C stops earlier)
#   --every N        seconds between two looks (default 5)
#   --protocol P     trv-b (default), trv-c, trv-a, omron or contact
#   --power-failure  mains fail, 15-s countdown, shutdown procedure to the end;
#                    the notices appear as pop-up windows (on $DISPLAY when it
#                    is set, else on a private Xvfb with screenshots kept)
#   --remote-trap    the remote UPS's agent sends a power-failure alarm trap
#   --no-deps        skip scripts/install-deps.sh
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${ZL_BUILD_DIR:-$ROOT/build}

WATCH=60
EVERY=5
PROTOCOL=trv-b
POWER_FAILURE=0
REMOTE_TRAP=0
DEPS=1
INSIDE=0
ARGS=("$@")
while [ $# -gt 0 ]; do
    case $1 in
    --seconds) WATCH=${2:?}; shift ;;
    --every) EVERY=${2:?}; shift ;;
    --protocol) PROTOCOL=${2:?}; shift ;;
    --power-failure) POWER_FAILURE=1 ;;
    --remote-trap) REMOTE_TRAP=1 ;;
    --no-deps) DEPS=0 ;;
    --in-sandbox) INSIDE=1 ;;
    -h | --help) sed -n '2,/^[^#]/p' "${BASH_SOURCE[0]}" | grep '^#' | sed 's/^# \{0,1\}//'; exit 0 ;;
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

# ---- Pop-up windows and the stop with haltall (notepop, haltall) ----------
# The monitor starts /etc/zoltplus/notepop for every notice; notepop shows it
# as a "Warn Messages" window on $DISPLAY. When DISPLAY names a local X
# server its socket folder is kept reachable in the sandbox; otherwise the
# windows go to a private Xvfb and screenshots are saved under the build
# folder. At the end haltall stops the suite in its order.
NP_KEEP=()
NP_SHOTS=
NP_WINDOWS=0
NP_SHOT_COUNT=0
np_targets() {  # the suite's programs, as far as they are part of the tree
    local p
    for p in notepop haltall agentpoll; do
        [ -f "$ROOT/$p/CMakeLists.txt" ] && targets+=("$p")
    done
    [ -f "$ROOT/notepop/CMakeLists.txt" ] && targets+=(notepop_uid)
    return 0
}
np_local_display() {  # DISPLAY is ":N", ":N.S" or "unix:N"
    [[ ${DISPLAY:-} =~ ^(unix)?:[0-9]+(\.[0-9]+)?$ ]]
}
np_host_prepare() {
    if np_local_display && [ -d /tmp/.X11-unix ]; then
        NP_KEEP+=(--keep /tmp/.X11-unix)
        if [ -n "${XAUTHORITY:-}" ] && [ -f "$XAUTHORITY" ]; then
            NP_KEEP+=(--keep "$(dirname "$XAUTHORITY")")
        fi
    fi
    return 0
}
np_install() {  # after zlsetup: the real programs over the stand-ins
    local built
    [ -x "$BUILD/notepop/notepop" ] || { echo "== notepop is not built: notices stay in the queue"; return 0; }
    cp "$BUILD/notepop/notepop" "$BUILD/notepop/notepop.uid" /etc/zoltplus/
    [ ! -x "$BUILD/haltall/haltall" ] || cp "$BUILD/haltall/haltall" /etc/zoltplus/
    # haltall signals a word only when its process runs the suite's program.
    cp "$MONITOR" /etc/zoltplus/zlmonpro
    MONITOR=/etc/zoltplus/zlmonpro
    # notepop needs segment "3" of the SNMP manager.
    if head -c 2 /etc/zoltplus/agentpoll 2>/dev/null | grep -q '#!'; then
        built=$BUILD/agentpoll/agentpoll
        [ ! -x "$built" ] || cp "$built" /etc/zoltplus/agentpoll
    fi
}
# One display for the pop-up windows and the manager: the user's when it can
# be reached, else a private Xvfb whose screenshots are kept.
SHOTS=
XVFB_PID=
demo_display() {
    if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        echo "== Windows go to your display $DISPLAY"
        return 0
    fi
    if ! command -v Xvfb >/dev/null; then
        echo "== No usable display and Xvfb is not installed: no windows"
        unset DISPLAY
        return 0
    fi
    [ -z "${DISPLAY:-}" ] || echo "== Display $DISPLAY cannot be reached from the sandbox"
    SHOTS=$BUILD/demo-screenshots/$(date +%Y%m%d-%H%M%S)
    NP_SHOTS=$SHOTS
    mkdir -p "$SHOTS"
    Xvfb :5 -screen 0 1024x768x24 -nolisten tcp >/tmp/xvfb.out 2>&1 &
    XVFB_PID=$!
    export DISPLAY=:5
    for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
    echo "== Windows go to a private X server (Xvfb $DISPLAY); screenshots: $SHOTS"
}
np_shot() {  # name
    [ -n "$NP_SHOTS" ] || return 0
    NP_SHOT_COUNT=$((NP_SHOT_COUNT + 1))
    import -window root "$NP_SHOTS/$(printf '%02d' "$NP_SHOT_COUNT")-$1.png" 2>/dev/null || true
}
np_look() {  # a screenshot whenever the number of pop-up windows changes
    [ "$POWER_FAILURE" = 1 ] && [ -n "${DISPLAY:-}" ] || return 0
    local n
    n=$(xdotool search --onlyvisible --name '^Warn Messages$' 2>/dev/null | wc -l || true)
    [ "$n" != "$NP_WINDOWS" ] || return 0
    NP_WINDOWS=$n
    echo "-- pop-up windows on $DISPLAY: $n \"Warn Messages\""
    np_shot "$n-windows"
}
np_stop() {  # the suite stopped by haltall, in its order
    [ -x /etc/zoltplus/haltall ] || return 0
    np_look
    echo "-- haltall (SIGTERM to notepop, the agent program, agentpoll, the monitor; 100 ms apart)"
    /etc/zoltplus/haltall 2>&1 | sed 's/^/   /' || true
    sleep 1
    np_shot "after-haltall"
}
np_summary() {
    [ -z "$SHOTS" ] || echo "== Screenshots of the windows (main window, dialogs, pop-up notices): $SHOTS"
    [ -z "$DIALOG_SHOTS" ] || [ "$DIALOG_SHOTS" = "$SHOTS" ] ||
        echo "== Screenshots of the manager's dialogs: $DIALOG_SHOTS"
    return 0
}
# ---- end of the pop-up windows

# ---- The manager's dialogs: each opened once from its menu as an operator
# would (the cascade clicked, then the item's mnemonic key), kept in a
# screenshot and closed with its own Close (or Cancel, or OK) button, else
# Escape. One row per
# dialog: menu, item, screenshot name and, for a window filled by the
# manager's once-a-second refresh, the seconds to wait before the
# screenshot (default 0.5). Left out: UPS > Test Now and
# Shutdown Now... (they act on the UPS), File > Exit, Preferences (choices,
# no dialog). Push buttons are gadgets without X windows of their own, so
# where the cascades and the Close buttons lie is read from the same widget
# tree beforehand (zlmgrlayout, on its own Xvfb in a sandbox of its own).
MGR_DIALOGS=(
    "File|Select UPS...|select-ups"
    "Settings|Settings...|settings"
    "Settings|Log Settings...|log-settings"
    "UPS|Configuration...|ups-configuration"
    "UPS|Identification...|ups-identification"
    "UPS|Outlet Groups...|outlet-groups"
    "Schedule|Test Schedule...|test-schedule"
    "Schedule|Off/On Schedule...|off-on-schedule"
    "Network|SNMP Access Tables...|snmp-access-tables"
    "Logs|Event Log...|event-log"
    "Logs|Data Log...|data-log"
    "Logs|Trap Log...|trap-log"
    "Logs|Battery Low Chart...|battery-low-chart"
    "Logs|Power Event Analysis...|power-event-analysis"
    "View|Block Diagram...|block-diagram|1.2"
    "View|Scope...|scope|1.2"
    "Help|About...|about"
)
DIALOG_PLACES=$BUILD/demo-dialog-places.tsv
DIALOG_PID=
DIALOG_SHOTS=
dialogs_measure() {  # on the host, once the tree is built
    local tool=$BUILD/tests/manager/zlmgrlayout row menu item args=()
    rm -f "$DIALOG_PLACES"
    [ -x "$tool" ] || return 0
    for row in "${MGR_DIALOGS[@]}"; do
        IFS='|' read -r menu item _ <<<"$row"
        args+=("$menu" "$item")
    done
    "$BUILD/tests/zlsandbox-run" --keep "$ROOT" --keep "$BUILD" -- "$tool" "${args[@]}" \
        >"$DIALOG_PLACES" 2>/dev/null || rm -f "$DIALOG_PLACES"
}
dialog_window() {  # title seconds: the id of the visible window of that title
    local pattern id tries=$(($2 * 10))
    pattern="^$(printf '%s' "$1" | sed 's/[][\\.*^$+?(){}|]/\\&/g')\$"
    [ "$tries" -gt 0 ] || tries=1
    for _ in $(seq "$tries"); do
        id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -1 || true)
        [ -z "$id" ] || { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
dialog_windows() {  # the manager's visible windows, one id a line
    xdotool search --onlyvisible --name '^KWEN-ZOLT\+ ' 2>/dev/null | sort || true
}
dialog_new() {  # ids-before seconds: a window of the manager shown since
    local id
    for _ in $(seq $(($2 * 10))); do
        id=$(comm -13 <(printf '%s\n' "$1") <(dialog_windows) | grep . | head -1 || true)
        [ -z "$id" ] || { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
dialog_gone() {  # id tenths: 0 once that window is no longer shown
    for _ in $(seq "$2"); do
        xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable' || return 0
        sleep 0.1
    done
    return 1
}
dialog_tour() {  # in the background: every row of MGR_DIALOGS once
    local main row menu item shot wait line cx cy key title bx by w h label before win shown dw dh x y file
    local n=0 closed=0
    main=$(dialog_window 'KWEN-ZOLT+ v4.0 Manager - Local' 15) || {
        echo "the main window did not come: no dialogs opened"; return 0; }
    # With a window manager the manager starts as an icon: open it.
    xdotool windowactivate "$main" >/dev/null 2>&1 || true
    sleep 0.5
    for row in "${MGR_DIALOGS[@]}"; do
        IFS='|' read -r menu item shot wait <<<"$row"
        line=$(awk -F'\t' -v m="$menu" -v i="$item" '$1 == m && $2 == i' "$DIALOG_PLACES")
        IFS=$'\t' read -r _ _ cx cy key title bx by w h label <<<"$line"
        if [ -z "$line" ] || [ "$title" = - ] || [ "$key" = - ]; then
            echo "$menu > $item: not in the menus, or it opens no window"
            continue
        fi
        n=$((n + 1))
        before=$(dialog_windows)
        # Above any pop-up notice that may lie over the menu bar.
        xdotool windowraise "$main" 2>/dev/null || true
        xdotool mousemove --window "$main" "$cx" "$cy" click 1
        sleep 0.3
        xdotool key "$key"
        if ! win=$(dialog_new "$before" 5); then
            xdotool key Escape
            echo "$menu > $item: no window came"
            continue
        fi
        shown=$(xdotool getwindowname "$win" 2>/dev/null || true)
        sleep "${wait:-0.5}"  # filled and drawn
        file=$DIALOG_SHOTS/dialog-$(printf '%02d' "$n")-$shot.png
        import -window "$win" "$file" 2>/dev/null || file="(no screenshot)"
        if [ "$shown" != "$title" ]; then
            label=Escape  # another window came (a warning?)
            title=$shown
        elif [ "$bx" = - ]; then
            label=Escape  # no button of its own closes it
        else
            # Its Close (or Cancel, or OK) button, from the nearer edges of
            # the window as it is shown (a window may be sized by what it holds).
            dw=$(xwininfo -id "$win" 2>/dev/null | awk '/Width:/ {print $2}')
            dh=$(xwininfo -id "$win" 2>/dev/null | awk '/Height:/ {print $2}')
            x=$bx y=$by
            [ "$bx" -le $((w / 2)) ] || x=$((${dw:-$w} - (w - bx)))
            [ "$by" -le $((h / 2)) ] || y=$((${dh:-$h} - (h - by)))
            xdotool mousemove --window "$win" "$x" "$y" click 1
        fi
        [ "$label" != Escape ] || xdotool mousemove --window "$win" 10 10 key Escape
        if dialog_gone "$win" 10; then
            echo "$menu > $item: \"$title\" $file (closed with $label)"
            closed=$((closed + 1))
            continue
        fi
        if [ "$label" != Escape ]; then
            xdotool mousemove --window "$win" 10 10 key Escape  # the pointer in it
            if dialog_gone "$win" 5; then
                echo "$menu > $item: \"$title\" $file (closed with Escape)"
                closed=$((closed + 1))
                continue
            fi
            label="$label and Escape"
        fi
        echo "$menu > $item: \"$title\" $file (still open after $label)"
    done
    echo "$closed of ${#MGR_DIALOGS[@]} windows opened from the menus and closed again;" \
        "screenshots: $DIALOG_SHOTS"
}
dialogs_start() {  # the tour, once the manager shows the UPS's readings
    [ -n "$MGR_PID" ] || return 0
    if [ "$POWER_FAILURE" = 1 ]; then
        echo "== The manager's dialogs are not opened during a power failure (run without --power-failure)"
        return 0
    fi
    if [ ! -s "$DIALOG_PLACES" ] || ! command -v xdotool >/dev/null || ! command -v import >/dev/null; then
        echo "== The manager's dialogs are not opened (zlmgrlayout, xdotool or import missing)"
        return 0
    fi
    DIALOG_SHOTS=${SHOTS:-$BUILD/demo-screenshots/$(date +%Y%m%d-%H%M%S)}
    mkdir -p "$DIALOG_SHOTS"
    echo "== The manager's ${#MGR_DIALOGS[@]} dialogs open one after the other from its menus in 5 s;" \
        "screenshots: $DIALOG_SHOTS"
    (set +e; sleep 5; DISPLAY=$MGR_DISPLAY dialog_tour >/tmp/dialogs.out 2>&1) &
    DIALOG_PID=$!
}
dialogs_stop() {  # the tour to its end unless Ctrl-C stopped the demo
    [ -n "$DIALOG_PID" ] || return 0
    if [ "$STOP" = 1 ]; then
        kill -TERM "$DIALOG_PID" 2>/dev/null || true
    elif kill -0 "$DIALOG_PID" 2>/dev/null; then
        echo "-- waiting for the last dialogs"
    fi
    wait "$DIALOG_PID" 2>/dev/null || true
    DIALOG_PID=
    show_new /tmp/dialogs.out "the manager's dialogs"
}
# ---- end of the manager's dialogs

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
    if [ -f "$ROOT/agentpoll/CMakeLists.txt" ]; then targets+=(agentpoll); fi
    np_targets
    [ ! -f "$ROOT/manager/CMakeLists.txt" ] || targets+=(zlmgrpro zlmgrpro_uid)
    [ ! -f "$ROOT/tests/manager/tools/zlmgrlayout.cpp" ] || targets+=(zlmgrlayout)
    if ! cmake --build "$BUILD" -j"$(nproc)" --target "${targets[@]}" >/tmp/zl-demo-build.log 2>&1; then
        grep -E 'error' /tmp/zl-demo-build.log | head -20
        echo "demo.sh: build failed (log: /tmp/zl-demo-build.log)" >&2
        exit 1
    fi
    rm -f /tmp/zl-demo-build.log
    np_host_prepare
    dialogs_measure
    exec "$BUILD/tests/zlsandbox-run" --keep "$ROOT" --keep "$BUILD" "${NP_KEEP[@]}" -- \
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
# The mains fail 5 s after the simulator's start; the monitor sees it at its
# first reading of the alarm word (its first poll round reads the UPS's
# settings first) and counts down. The countdown setting counts whole
# minutes, so once the monitor is on battery the demo cuts the running
# countdown to PF_COUNTDOWN seconds in segment "1", as the manager may.
# At the end of the countdown the shutdown procedure runs: the shutdown
# command (a stand-in, 2 s, waited for at least 5 s), the saved
# configuration, the data log's shutdown mark, the UPS's switch-off orders
# and /etc/zoltplus/down (a stand-in), then the monitor exits.
SCENARIO=
PF_COUNTDOWN=15
if [ "$POWER_FAILURE" = 1 ]; then
    SCENARIO=/tmp/power-failure.scenario
    cat >"$SCENARIO" <<'EOF'
# seconds after the simulator's start, then a simulator command
5 mains fail
EOF
    SETUP+=(--countdown 1 --email operator@localhost)
    # Long enough for the whole procedure; the watch ends when the monitor does.
    [ "$WATCH" -ge 90 ] || WATCH=90
else
    # A UPS on mains whose load and temperature move: segment "1" follows.
    SCENARIO=/tmp/daily.scenario
    cat >"$SCENARIO" <<'EOF'
15 set load 45
15 set temp 38
30 set load 70
45 set load 30
45 set temp 33
EOF
fi

PY=/usr/bin/python3
[ -x "$PY" ] || PY=

# Once the monitor is on battery, cuts its countdown to $1 seconds.
pf_shorten_countdown() {
    "$PY" - "$1" <<'EOF'
import ctypes, sys, time
libc = ctypes.CDLL(None, use_errno=True)
libc.ftok.argtypes = [ctypes.c_char_p, ctypes.c_int]
libc.shmget.argtypes = [ctypes.c_int, ctypes.c_size_t, ctypes.c_int]
libc.shmat.restype = ctypes.c_void_p
libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
ALARM_WORD, COUNTDOWN, INPUT_BAD = 17064, 2892, 1 << 5  # offsets in segment "1"
left = int(sys.argv[1])
key = libc.ftok(b"/etc/zoltplus/ZOLTPRO.KEY", 1)
deadline = time.time() + 120
base = None
while base is None and time.time() < deadline:
    sid = libc.shmget(key, 0, 0)
    if sid >= 0:
        addr = libc.shmat(sid, None, 0)
        if addr not in (None, ctypes.c_void_p(-1).value):
            base = addr
    time.sleep(0.2)
if base is None:
    sys.exit(1)
alarm = ctypes.c_uint32.from_address(base + ALARM_WORD)
timer = ctypes.c_int32.from_address(base + COUNTDOWN)
while time.time() < deadline:
    if alarm.value & INPUT_BAD:
        # The monitor counts the same word down: write until it holds.
        if timer.value > left:
            timer.value = left
        elif timer.value > 0:
            print("== On battery: countdown cut to %d s in segment \"1\"" % left, flush=True)
            sys.exit(0)
    time.sleep(0.05)
sys.exit(1)
EOF
}

pf_after_start() {
    [ "$POWER_FAILURE" = 1 ] || return 0
    echo "== Power failure: the mains fail 5 s after the simulator started;" \
        "countdown ${PF_COUNTDOWN} s once the monitor is on battery"
    if [ -n "$PY" ]; then
        pf_shorten_countdown "$PF_COUNTDOWN" &
    else
        echo "   (no /usr/bin/python3: the countdown keeps its full minute)"
    fi
}

pf_look() {
    [ "$POWER_FAILURE" = 1 ] || return 0
    if [ -f /tmp/zoltpro.msg ] && ! cmp -s /tmp/zoltpro.msg /tmp/zl-demo-last.msg 2>/dev/null; then
        echo "-- latest notice (/tmp/zoltpro.msg)"
        sed 's/^/   /' /tmp/zoltpro.msg
        cp /tmp/zoltpro.msg /tmp/zl-demo-last.msg
    fi
}

# The orders the simulated UPS received, one command a line.
pf_summary() {
    [ "$POWER_FAILURE" = 1 ] && [ -n "$PY" ] && [ -f /tmp/upssim.record ] || return 0
    echo "-- orders the UPS received (test, shutdown type, switch-off and restart delays)"
    "$PY" - /tmp/upssim.record <<'EOF' | sed 's/^/   /'
import sys
seen, line, began = [], b"", 0
for entry in open(sys.argv[1]):
    f = entry.split()
    if len(f) > 2 and f[0] == "EV":
        text = " ".join(f[2:])
        if text.startswith(("shutdown", "output", "test")):
            seen.append((int(f[1]), "  the UPS: " + text))
    if len(f) != 3 or f[0] != "RX":
        continue
    if not line:
        began = int(f[1])
    line += bytes.fromhex(f[2])
    if line.endswith(b"\n"):
        if line[:2] in (b"Cs", b"Ct", b"Cu", b"Ts"):
            seen.append((began, repr(line.decode("latin1"))))
        line = b""
for at, text in sorted(seen):
    print("at %6.1f s: %s" % (at / 1e6, text))
EOF
}
# ---- end of the scenario

# ---- SNMP manager: the remote UPS. The test agent (net-snmp's snmpd with
# the UPS-MIB handler of tests/snmpagent) serves a remote UPS on
# 127.0.0.1:161; the real agentpoll replaces its stand-in, so the monitor
# starts it; the demo then selects the agent in segment "3" as the graphical
# manager would, and each look shows the remote record beside the local one.
# With --remote-trap the agent's host sends an alarm-entry-added trap
# (well-known alarm 6, input bad) with a community agentpoll.conf trusts:
# its trap-log record, segment "5" and the monitor's remote-alarm notice.
AGENTPOLL_BIN=$BUILD/agentpoll/agentpoll
SNMP_AGENT=$ROOT/tests/snmpagent/upsagent.py
SNMP_DIR=/tmp/snmpd
SNMP_PID=
SNMP_ON=0
TRAP_SENT=0
TRAP_AT=12

snmp_segment3() {  # read [trap] | target HOST READ WRITE
    "$PY" - "$@" <<'EOF'
import ctypes, struct, sys, time
libc = ctypes.CDLL(None, use_errno=True)
libc.ftok.argtypes = [ctypes.c_char_p, ctypes.c_int]
libc.shmget.argtypes = [ctypes.c_int, ctypes.c_size_t, ctypes.c_int]
libc.shmat.restype = ctypes.c_void_p
libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
def attach(n, wait):
    key = libc.ftok(b"/etc/zoltplus/ZOLTPRO.KEY", n)
    end = time.time() + wait
    while True:
        sid = libc.shmget(key, 0, 0)
        if sid >= 0:
            addr = libc.shmat(sid, None, 0)
            if addr not in (None, ctypes.c_void_p(-1).value):
                return addr
        if time.time() > end:
            sys.exit(1)
        time.sleep(0.2)
def text(base, off, size):
    return ctypes.string_at(base + off, size).split(b"\0")[0].decode("latin-1")
def put(base, off, size, value):
    data = value.encode()[:size - 1] + b"\0"
    ctypes.memmove(base + off, data, len(data))
def word(base, off, fmt="i"):
    return struct.unpack(fmt, ctypes.string_at(base + off, 4))[0]
if sys.argv[1] == "target":
    b = attach(3, 15)
    put(b, 16360, 64, sys.argv[3]); put(b, 16424, 64, sys.argv[4]); put(b, 16292, 68, sys.argv[2])
    sys.exit(0)
b = attach(3, 0)
lost = "LOST" if word(b, 16012, "I") & 1 else "ok"
print("remote UPS %s (agentpoll pid %d): communication %s, alarm word 0x%08X"
      % (text(b, 16292, 68) or "-", word(b, 12), lost, word(b, 17064, "I")))
print("  %s %s \"%s\": battery status %d, charge %d %%, %d min left, input %d V, output %d V, load %d %%"
      % (text(b, 16488, 64), text(b, 16552, 64), text(b, 16744, 64), word(b, 16872), word(b, 16884),
         word(b, 16880), word(b, 16920), word(b, 16968), word(b, 17004)))
if len(sys.argv) > 2:
    t = attach(5, 0)
    print("segment \"5\": source %s, community %s, alarm flags 0x%08X"
          % (text(t, 0, 64), text(t, 64, 64), word(t, 128, "I")))
EOF
}

snmp_before_monitor() {
    if [ ! -x "$AGENTPOLL_BIN" ] || [ -z "$PY" ] || ! command -v snmpd >/dev/null; then
        echo "== No remote UPS (agentpoll, python3 or snmpd missing): the agentpoll stand-in stays"
        return 0
    fi
    mkdir -p "$SNMP_DIR"
    "$PY" "$SNMP_AGENT" --state "$SNMP_DIR/state" init
    # The remote UPS's own readings, apart from the local one's.
    "$PY" "$SNMP_AGENT" --state "$SNMP_DIR/state" set \
        .1.3.6.1.2.1.33.1.2.4.0 integer 87 .1.3.6.1.2.1.33.1.4.4.1.5.1 integer 41 \
        .1.3.6.1.2.1.33.1.1.5.0 string "Remote rack"
    "$PY" "$SNMP_AGENT" --state "$SNMP_DIR/state" -- serve >"$SNMP_DIR/agent.out" 2>&1 &
    SNMP_PID=$!
    for _ in $(seq 50); do
        snmpget -v1 -c public -m '' -On -r 0 -t 1 127.0.0.1:161 .1.3.6.1.2.1.33.1.1.1.0 >/dev/null 2>&1 && break
        sleep 0.2
    done
    # The real SNMP manager in place of its stand-in; it trusts the demo's traps.
    install -m 0755 "$AGENTPOLL_BIN" /etc/zoltplus/agentpoll
    printf 'trust 127.0.0.1 demo-traps\n' >/etc/zoltplus/agentpoll.conf
    chmod 0640 /etc/zoltplus/agentpoll.conf
    SNMP_ON=1
    echo "== Test SNMP agent (snmpd, pid $SNMP_PID) serves a remote UPS on 127.0.0.1:161;"
    echo "   the real agentpoll is installed for the monitor to start"
}

snmp_after_start() {
    [ "$SNMP_ON" = 1 ] || return 0
    if snmp_segment3 target 127.0.0.1 public private; then
        echo "== Remote UPS 127.0.0.1 selected in segment \"3\" (communities public/private)"
    else
        echo "== agentpoll did not create segment \"3\""
        SNMP_ON=0
    fi
}

snmp_look() {  # seconds since the start
    [ "$SNMP_ON" = 1 ] || return 0
    echo "-- remote UPS through agentpoll (segment \"3\")"
    snmp_segment3 read 2>/dev/null | sed 's/^/   /' || echo "   (segment \"3\" not readable)"
    if [ "$REMOTE_TRAP" = 1 ] && [ "$TRAP_SENT" = 0 ] && [ "${1:-0}" -ge "$TRAP_AT" ]; then
        TRAP_SENT=1
        # The agent's own alarm word says so too, so the poll keeps the bit.
        "$PY" "$SNMP_AGENT" --state "$SNMP_DIR/state" set .1.3.6.1.4.1.99999.1.128.1.0 integer 32 || true
        snmptrap -v 1 -c demo-traps -m '' 127.0.0.1:162 .1.3.6.1.2.1.33.2 127.0.0.1 6 3 '' \
            .1.3.6.1.2.1.33.1.6.2.1.1.1 i 1 .1.3.6.1.2.1.33.1.6.2.1.2.1 o .1.3.6.1.2.1.33.1.6.3.6 \
            >/dev/null 2>&1 || true
        sleep 1
        echo "-- remote trap: alarm entry added (input bad) from 127.0.0.1, community demo-traps"
        snmp_segment3 read trap 2>/dev/null | tail -1 | sed 's/^/   /' || true
        show_new /etc/zoltplus/ZOLTPRO.TRA "trap log (/etc/zoltplus/ZOLTPRO.TRA)"
        echo "   agentpoll announced it to the monitor with 411 (a trusted agent and community);"
        echo "   the monitor's remote-alarm notice shows in its stand-ins and event log"
    fi
}

snmp_stop() {
    [ -z "$SNMP_PID" ] || kill -TERM "$SNMP_PID" 2>/dev/null || true
}
# ---- end of the SNMP manager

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

# A short history in the logs, so that the manager's log views, chart,
# analysis and scope have records to show; the looks print only what the
# monitor adds to it.
[ ! -f "$ROOT/manager/CMakeLists.txt" ] || SETUP+=(--sample-logs)
"$BUILD/tests/zlsetup" "${SETUP[@]}"
echo "== Configuration written (UPS port $PORT); stand-ins installed for mail, notepop,"
echo "   agentpoll, mibserve, /etc/zoltplus/down and the shutdown command"
if [ -s /etc/zoltplus/ZOLTPRO.LOG ]; then
    for f in /etc/zoltplus/ZOLTPRO.LOG /etc/zoltplus/ZOLTPRO.DAT /etc/zoltplus/ZOLTPRO.TRA; do
        SEEN[$f]=$(wc -l <"$f")
    done
    echo "== A short history in the event, data and trap logs: a power failure 2 h ago,"
    echo "   a self-test 6 h ago, 12 h of readings (for the manager's log windows)"
fi
snmp_before_monitor
demo_display
np_install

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
    pf_after_start
    snmp_after_start
else
    echo "== The monitor did not register in segment \"1\"; its output:"
    sed 's/^/   /' /tmp/monitor.out
fi

# ---- The manager's main window beside the monitor.
MGR_PID=
MGR_SHOTS=
MGR_DISPLAY=
mgr_start() {
    local bin=$BUILD/manager/zlmgrpro uid=$BUILD/manager/zlmgrpro.uid
    [ -x "$bin" ] && [ -f "$uid" ] || return 0
    cp "$bin" "$uid" "$ROOT/manager/zlmgrpro.res" "$ROOT/manager/icon.xpm" /etc/zoltplus/
    # The sample transfer-voltage table, as the install puts it.
    [ ! -f "$ROOT/manager/ZOLTPRO.TSF" ] || cp "$ROOT/manager/ZOLTPRO.TSF" /etc/zoltplus/
    [ -n "${DISPLAY:-}" ] || { echo "== No display: the manager does not start"; return 0; }
    MGR_DISPLAY=$DISPLAY
    MGR_SHOTS=$SHOTS
    echo "== Manager on $DISPLAY (it starts iconified: its icon is \"KWENZOLT+\")"
    (cd /tmp && DISPLAY=$MGR_DISPLAY exec /etc/zoltplus/zlmgrpro >/tmp/manager.out 2>&1) &
    MGR_PID=$!
}
mgr_look() {
    [ -n "$MGR_PID" ] || return 0
    if ! kill -0 "$MGR_PID" 2>/dev/null; then
        echo "-- the manager has ended:"; sed 's/^/   /' /tmp/manager.out
        MGR_PID=
        return 0
    fi
    [ -n "$MGR_SHOTS" ] || return 0
    local shot window
    shot=$MGR_SHOTS/main-window-$(printf '%03d' "$(($(date +%s) - start))")s.png
    # The main window alone once it is up, else the whole screen (also while
    # pop-up windows may lie over it: without a compositor they would show black).
    window=
    # While the dialogs open one after the other the screen shows them too.
    [ "$POWER_FAILURE" = 1 ] || { [ -n "$DIALOG_PID" ] && kill -0 "$DIALOG_PID" 2>/dev/null; } ||
        window=$(DISPLAY=$MGR_DISPLAY xdotool search --name '^KWEN-ZOLT\+ v4\.0 Manager' 2>/dev/null | head -1 || true)
    if DISPLAY=$MGR_DISPLAY import -window "${window:-root}" "$shot" 2>/dev/null; then
        echo "-- manager's main window: $shot"
    fi
}
mgr_stop() {
    [ -z "$MGR_PID" ] || kill -TERM "$MGR_PID" 2>/dev/null || true
    [ -z "$XVFB_PID" ] || kill -TERM "$XVFB_PID" 2>/dev/null || true
}
# ---- end of the manager's block

look() {
    echo
    echo "======== $1"
    mgr_look
    show_new /etc/zoltplus/ZOLTPRO.ERR "error log"
    show_new /tmp/monitor.out "monitor output"
    "$SHOW" 2>&1 | sed 's/^/   /' || true
    show_new /etc/zoltplus/ZOLTPRO.LOG "event log"
    show_new /etc/zoltplus/ZOLTPRO.DAT "data log"
    show_new /tmp/dialogs.out "the manager's dialogs"
    pf_look
    snmp_look "${2:-0}"
    np_look
    local r
    for r in /tmp/records/*; do
        if [ -f "$r" ]; then show_new "$r" "stand-in: $(basename "$r")"; fi
    done
}

start=$(date +%s)
if [ "$MON_PID" -gt 0 ]; then
    mgr_start
    dialogs_start
fi
while [ "$STOP" = 0 ]; do
    now=$(date +%s)
    look "t = $((now - start)) s" "$((now - start))"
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
dialogs_stop
np_stop
if [ "$MON_PID" -gt 0 ] && kill -0 "$MON_PID" 2>/dev/null; then
    kill -TERM "$MON_PID" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$MON_PID" 2>/dev/null || break; sleep 0.1; done
fi
[ -z "$SIM_PID" ] || kill -TERM "$SIM_PID" 2>/dev/null || true
snmp_stop
show_new /etc/zoltplus/ZOLTPRO.ERR "error log"
show_new /tmp/monitor.out "monitor output"
if [ -f /tmp/upssim.record ]; then
    echo "-- simulator: $(grep -c '^RX' /tmp/upssim.record || true) bytes received," \
        "$(grep -c '^TX' /tmp/upssim.record || true) replies sent"
fi
pf_summary
mgr_stop
np_summary
echo "== Done; leaving the sandbox ends everything that ran in it."
