#!/usr/bin/python3
# Test UPS agent for net-snmp's snmpd: a pass_persist handler serving the
# RFC 1628 UPS-MIB objects and the private "vek" subtree from a state file,
# and a command line to read and change that state from tests.
#
# snmpd starts one process per pass_persist line, so every request reads the
# state file afresh under a lock, and every SET rewrites it (temporary file
# and rename) and appends one line to the journal:
#   SET<TAB>oid<TAB>type<TAB>value<TAB>result<TAB>detail
# result is what snmpd was told (DONE, not-writable, wrong-type, wrong-value);
# value and detail are escaped (backslash, \t, \n, \xHH).
#
# State file: one object a line, OID<TAB>TYPE<TAB>ACCESS<TAB>VALUE; TYPE is
# integer, string, objectid, counter, gauge, timeticks, ipaddress or hidden
# (the object is not served, also a derived one); ACCESS rw or ro; string
# values escaped like the journal. Table counts are not stored: they are the
# number of rows under the table's column (rows are numbered 1..n).
#
# Every request the handler answers is also appended to the access log
# (journal path + ".access"): get|getnext|set<TAB>oid<TAB>answer oid, NONE
# or the SET result. snmpd asks with a get before each set.
#
# Handler: upsagent.py --state F --journal F --enterprise N --root OID
# snmpd:    upsagent.py --state DIR/state --enterprise N [--address A]
#           [--port P]... [--read C]... [--write C]... serve
#           (writes DIR/agent.conf, the default state when there is none,
#           and becomes snmpd -f with its log DIR/snmpd.log and the journal
#           DIR/journal)
# Commands: upsagent.py --state F --enterprise N init
#           ... set OID TYPE VALUE [OID TYPE VALUE ...]
#           ... get OID          (prints TYPE<TAB>VALUE, exit 1 when not served)
#           ... hide OID | access OID rw|ro | rows TABLE [ROW ...] | dump
# TABLE: test-schedule onoff-schedule managers trap-receivers
#        dependent-agents event-log data-log

import argparse
import fcntl
import os
import re
import sys

UPS = "1.3.6.1.2.1.33.1"
MAX_ROWS = 64
OUTLET_GROUPS = 8
OUTLET_NAME_MAX = 15
OUTLET_TEXT_MAX = 255

# ---- Objects and their defaults -----------------------------------------

def default_objects(v):
    """(oid, type, access, value) of every object; v is the private subtree."""
    started = 1797811200  # a fixed start time: both agents serve the same defaults
    rows = [
        # upsIdent
        (UPS + ".1.1.0", "string", "ro", "Test Power Works"),
        (UPS + ".1.2.0", "string", "ro", "TP-1500"),
        (UPS + ".1.3.0", "string", "ro", "3.10"),
        (UPS + ".1.4.0", "string", "ro", "testagent 1.0"),
        (UPS + ".1.5.0", "string", "rw", "Rack UPS"),
        (UPS + ".1.6.0", "string", "rw", "Servers"),
        # upsBattery
        (UPS + ".2.1.0", "integer", "ro", "2"),
        (UPS + ".2.2.0", "integer", "ro", "0"),
        (UPS + ".2.3.0", "integer", "ro", "45"),
        (UPS + ".2.4.0", "integer", "ro", "100"),
        (UPS + ".2.5.0", "integer", "ro", "273"),
        (UPS + ".2.6.0", "integer", "ro", "0"),
        (UPS + ".2.7.0", "integer", "ro", "31"),
        # upsInput and its table (line 1)
        (UPS + ".3.1.0", "counter", "ro", "0"),
        (UPS + ".3.2.0", "integer", "ro", "1"),
        (UPS + ".3.3.1.1.1", "integer", "ro", "1"),
        (UPS + ".3.3.1.2.1", "integer", "ro", "600"),
        (UPS + ".3.3.1.3.1", "integer", "ro", "230"),
        (UPS + ".3.3.1.4.1", "integer", "ro", "0"),
        (UPS + ".3.3.1.5.1", "integer", "ro", "0"),
        # upsOutput and its table (line 1)
        (UPS + ".4.1.0", "integer", "ro", "3"),
        (UPS + ".4.2.0", "integer", "ro", "600"),
        (UPS + ".4.3.0", "integer", "ro", "1"),
        (UPS + ".4.4.1.1.1", "integer", "ro", "1"),
        (UPS + ".4.4.1.2.1", "integer", "ro", "230"),
        (UPS + ".4.4.1.3.1", "integer", "ro", "12"),
        (UPS + ".4.4.1.4.1", "integer", "ro", "250"),
        (UPS + ".4.4.1.5.1", "integer", "ro", "23"),
        # upsBypass
        (UPS + ".5.1.0", "integer", "ro", "600"),
        (UPS + ".5.2.0", "integer", "ro", "1"),
        (UPS + ".5.3.1.1.1", "integer", "ro", "1"),
        (UPS + ".5.3.1.2.1", "integer", "ro", "230"),
        (UPS + ".5.3.1.3.1", "integer", "ro", "0"),
        (UPS + ".5.3.1.4.1", "integer", "ro", "0"),
        # upsAlarm
        (UPS + ".6.1.0", "gauge", "ro", "0"),
        # upsTest
        (UPS + ".7.1.0", "objectid", "rw", "." + UPS + ".7.7.1"),
        (UPS + ".7.2.0", "integer", "rw", "1"),
        (UPS + ".7.3.0", "integer", "ro", "6"),
        (UPS + ".7.4.0", "string", "ro", ""),
        (UPS + ".7.5.0", "timeticks", "ro", "0"),
        (UPS + ".7.6.0", "integer", "ro", "0"),
        # upsControl
        (UPS + ".8.1.0", "integer", "rw", "1"),
        (UPS + ".8.2.0", "integer", "rw", "-1"),
        (UPS + ".8.3.0", "integer", "rw", "-1"),
        (UPS + ".8.4.0", "integer", "rw", "-1"),
        (UPS + ".8.5.0", "integer", "rw", "1"),
        # upsConfig
        (UPS + ".9.1.0", "integer", "rw", "230"),
        (UPS + ".9.2.0", "integer", "rw", "600"),
        (UPS + ".9.3.0", "integer", "rw", "230"),
        (UPS + ".9.4.0", "integer", "rw", "600"),
        (UPS + ".9.5.0", "integer", "ro", "1500"),
        (UPS + ".9.6.0", "integer", "ro", "1000"),
        (UPS + ".9.7.0", "integer", "rw", "2"),
        (UPS + ".9.8.0", "integer", "rw", "2"),
        (UPS + ".9.9.0", "integer", "rw", "196"),
        (UPS + ".9.10.0", "integer", "rw", "264"),
        # V.1 settings
        (v + ".1.1.0", "string", "rw", "UNIX"),
        (v + ".1.2.0", "integer", "rw", str(started)),
        (v + ".1.3.0", "string", "rw", "/dev/ttyS0"),
        (v + ".1.4.0", "integer", "rw", "5"),
        (v + ".1.5.0", "integer", "ro", "300"),
        (v + ".1.6.0", "integer", "rw", "0"),
        (v + ".1.7.0", "integer", "rw", "60"),
        (v + ".1.8.0", "integer", "rw", "0"),
        (v + ".1.9.0", "integer", "rw", "60"),
        (v + ".1.10.0", "string", "rw", "SN-000123"),
        (v + ".1.11.0", "string", "rw", ""),
        (v + ".1.12.0", "integer", "rw", "0"),
        (v + ".1.13.0", "integer", "rw", "1"),
        (v + ".1.14.0", "integer", "rw", "10"),
        (v + ".1.15.0", "integer", "rw", "1"),
        (v + ".1.16.0", "integer", "rw", "1"),
        # V.2 notices
        (v + ".2.1.0", "string", "rw", "/dev/modem"),
        (v + ".2.2.0", "string", "rw", ""),
        (v + ".2.3.0", "string", "rw", ""),
        (v + ".2.4.0", "string", "rw", ""),
        (v + ".2.5.0", "string", "rw", ""),
        (v + ".2.6.0", "string", "rw", "Power failed, HOST #HOST# will be down in #TIME# min!"),
        (v + ".2.7.0", "string", "rw", "ALARM, HOST #HOST# will be down in #TIME# min!"),
        (v + ".2.8.0", "string", "rw", "Power restored, HOST #HOST# is on commercial power."),
        (v + ".2.9.0", "string", "rw", "Battery low, HOST #HOST# is being shut down now!"),
        (v + ".2.10.0", "string", "rw", "HOST #HOST# is being shut down."),
        (v + ".2.11.0", "string", "rw", ""),
        (v + ".2.12.0", "string", "rw", ""),
        (v + ".2.13.0", "string", "rw", ""),
        (v + ".2.14.0", "string", "rw", ""),
        (v + ".2.15.0", "string", "rw", ""),
        (v + ".2.16.0", "integer", "rw", "0"),
        (v + ".2.17.0", "string", "rw", ""),
        (v + ".2.18.0", "string", "rw", ""),
        (v + ".2.19.0", "string", "rw", ""),
        # V.3 logs (counts derived from the record columns)
        (v + ".3.1.0", "integer", "rw", "32000"),
        (v + ".3.3.1.2.1", "string", "ro", "12/18/2026 08:00:00 Monitor program start"),
        (v + ".3.3.1.2.2", "string", "ro", "12/18/2026 09:15:30 Power failed"),
        (v + ".3.3.1.2.3", "string", "ro", "12/18/2026 09:16:02 Power restored"),
        (v + ".3.4.0", "integer", "rw", "1"),
        (v + ".3.5.0", "integer", "rw", "32000"),
        (v + ".3.7.1.2.1", "string", "ro", "12/18/2026 08:01:00 230 230 600 23 100 31"),
        (v + ".3.7.1.2.2", "string", "ro", "12/18/2026 08:02:00 231 230 600 24 100 31"),
        (v + ".3.8.0", "string", "rw", ""),
        # V.4 to V.6 tables: edit objects (rows start empty)
        (v + ".4.2.0", "string", "rw", ""),
        (v + ".5.2.0", "string", "rw", ""),
        (v + ".6.2.0", "string", "rw", ""),
        (v + ".6.5.0", "string", "rw", ""),
        (v + ".6.8.0", "string", "rw", ""),
        # V.7 battery
        (v + ".7.1.0", "integer", "rw", "240"),
        (v + ".7.2.0", "integer", "rw", "0"),
        # V.8 signals
        (v + ".8.1.0", "integer", "ro", "1"),
        # V.9 configuration and outlets
        (v + ".9.1.0", "integer", "ro", "3"),
        (v + ".9.2.0", "string", "rw",
         "0[1,0,0,0,Main]1[1,0,0,0,Group 1]2[1,0,0,0,Group 2]3[1,0,0,0,Group 3]"
         "4[0,0,0,0,]5[0,0,0,0,]6[0,0,0,0,]7[0,0,0,0,]"),
        (v + ".9.3.0", "integer", "rw", "1"),
        (v + ".9.4.0", "integer", "rw", "0"),
        (v + ".9.5.0", "integer", "rw", "0"),
        (v + ".9.6.0", "integer", "rw", "0"),
        (v + ".9.7.0", "integer", "rw", "0"),
        (v + ".9.8.0", "integer", "rw", "4"),
        # V.128 alarms
        (v + ".128.1.0", "integer", "ro", "0"),
    ]
    return rows


def tables(v):
    """name -> (count oid, edit oid or None, column oid, row kind)."""
    return {
        "test-schedule": (v + ".4.1.0", v + ".4.2.0", v + ".4.3.1.2", "schedule"),
        "onoff-schedule": (v + ".5.1.0", v + ".5.2.0", v + ".5.3.1.2", "schedule"),
        "managers": (v + ".6.1.0", v + ".6.2.0", v + ".6.3.1.2", "manager"),
        "trap-receivers": (v + ".6.4.0", v + ".6.5.0", v + ".6.6.1.2", "ipcommunity"),
        "dependent-agents": (v + ".6.7.0", v + ".6.8.0", v + ".6.9.1.2", "ipcommunity"),
        "event-log": (v + ".3.2.0", None, v + ".3.3.1.2", "log"),
        "data-log": (v + ".3.6.0", None, v + ".3.7.1.2", "log"),
    }

# ---- Text escapes --------------------------------------------------------

def escape(data):
    out = []
    for b in data:
        c = chr(b)
        if c == "\\":
            out.append("\\\\")
        elif c == "\t":
            out.append("\\t")
        elif c == "\n":
            out.append("\\n")
        elif 32 <= b < 127:
            out.append(c)
        else:
            out.append("\\x%02X" % b)
    return "".join(out)


def unescape(text):
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            if n == "t":
                out.append(9); i += 2; continue
            if n == "n":
                out.append(10); i += 2; continue
            if n == "\\":
                out.append(92); i += 2; continue
            if n == "x" and i + 3 < len(text) and re.match(r"[0-9A-Fa-f]{2}", text[i + 2:i + 4]):
                out.append(int(text[i + 2:i + 4], 16)); i += 4; continue
        out += c.encode("latin-1", "replace")
        i += 1
    return bytes(out)

# ---- Object identifiers --------------------------------------------------

def norm(oid):
    oid = oid.strip().strip('"')
    return oid[1:] if oid.startswith(".") else oid


def key(oid):
    try:
        return tuple(int(x) for x in oid.split(".") if x != "")
    except ValueError:
        return ()


def under(oid, root):
    return oid == root or oid.startswith(root + ".")

# ---- State file ----------------------------------------------------------

class Obj:
    __slots__ = ("type", "access", "value")

    def __init__(self, type_, access, value):
        self.type, self.access, self.value = type_, access, value


class State:
    def __init__(self, path, enterprise):
        self.path = path
        self.v = "1.3.6.1.4.1.%d.1" % enterprise
        self.tables = tables(self.v)
        self.outlet_oid = self.v + ".9.2.0"
        self.objs = {}
        self.lockfd = None

    def lock(self):
        self.lockfd = os.open(self.path + ".lock", os.O_RDWR | os.O_CREAT, 0o644)
        fcntl.flock(self.lockfd, fcntl.LOCK_EX)

    def unlock(self):
        if self.lockfd is not None:
            os.close(self.lockfd)
            self.lockfd = None

    def load(self):
        self.objs = {}
        try:
            with open(self.path, "r", encoding="latin-1") as f:
                for line in f:
                    line = line.rstrip("\n")
                    parts = line.split("\t", 3)
                    if len(parts) != 4 or line.startswith("#"):
                        continue
                    oid, type_, access, value = parts
                    val = unescape(value) if type_ == "string" else value.encode("latin-1")
                    self.objs[norm(oid)] = Obj(type_, access, val)
        except FileNotFoundError:
            pass

    def save(self):
        tmp = self.path + ".tmp"
        with open(tmp, "w", encoding="latin-1") as f:
            for oid in sorted(self.objs, key=key):
                o = self.objs[oid]
                val = escape(o.value) if o.type == "string" else o.value.decode("latin-1")
                f.write("%s\t%s\t%s\t%s\n" % (oid, o.type, o.access, val))
        os.replace(tmp, self.path)

    def init(self):
        self.objs = {}
        for oid, type_, access, value in default_objects(self.v):
            self.objs[oid] = Obj(type_, access, value.encode("latin-1"))

    # SETs refused on request: (oid, value bytes) pairs, in a file beside the state.
    def refused(self):
        out = set()
        try:
            with open(self.path + ".refuse", "r", encoding="latin-1") as f:
                for line in f:
                    parts = line.rstrip("\n").split("\t", 1)
                    if len(parts) == 2:
                        out.add((norm(parts[0]), bytes(unescape(parts[1]))))
        except FileNotFoundError:
            pass
        return out

    # Rows of a table column, in order of their instance.
    def rows(self, name):
        column = self.tables[name][2]
        found = []
        for oid, o in self.objs.items():
            if under(oid, column) and oid != column and o.type == "string":
                found.append((key(oid), o.value))
        return [value for _, value in sorted(found)]

    def set_rows(self, name, rows):
        column = self.tables[name][2]
        for oid in [o for o in self.objs if under(o, column) and o != column]:
            del self.objs[oid]
        for i, row in enumerate(rows, 1):
            self.objs["%s.%d" % (column, i)] = Obj("string", "ro", row)

    def served(self):
        """oid -> (type, value bytes) of every object answered."""
        out = {}
        for oid, o in self.objs.items():
            if o.type != "hidden":
                out[oid] = (o.type, o.value)
        for name, (count, _, _, _) in self.tables.items():
            if count not in self.objs:
                out[count] = ("integer", str(len(self.rows(name))).encode())
        if self.outlet_oid in out:
            out[self.outlet_oid] = ("string", self.outlet_text())
        return out

    # ---- Outlet groups ----

    def outlet_count(self):
        o = self.objs.get(self.v + ".9.1.0")
        try:
            return int(o.value) if o else 0
        except ValueError:
            return 0

    def outlet_groups(self):
        groups = [["0", "0", "0", "0", ""] for _ in range(OUTLET_GROUPS)]
        o = self.objs.get(self.outlet_oid)
        if o:
            parsed, _ = parse_outlet_text(o.value.decode("latin-1"))
            for g, fields in (parsed or []):
                groups[g] = [f if f != "" or i == 4 else "0" for i, f in enumerate(fields)]
        return groups

    def outlet_text(self):
        groups = self.outlet_groups()
        last = max(0, min(self.outlet_count(), OUTLET_GROUPS - 1))
        return "".join("%d[%s]" % (g, ",".join(groups[g])) for g in range(last + 1)).encode("latin-1")


def parse_outlet_text(text):
    """[(group, [5 fields])] of an outlet text, or (None, reason)."""
    if len(text) > OUTLET_TEXT_MAX:
        return None, "text longer than %d" % OUTLET_TEXT_MAX
    groups = []
    rest = text
    while rest.strip() != "":
        m = re.match(r"\s*(\d+)\s*\[([^\]]*)\]", rest)
        if not m:
            return None, "bad group at " + rest[:20]
        g = int(m.group(1))
        fields = [f.strip() for f in m.group(2).split(",")]
        if g >= OUTLET_GROUPS:
            return None, "group %d outside 0..%d" % (g, OUTLET_GROUPS - 1)
        if len(fields) != 5:
            return None, "group %d has %d fields" % (g, len(fields))
        for f in fields[:4]:
            if f != "" and not re.fullmatch(r"-?\d+", f):
                return None, "group %d field %s is no number" % (g, f)
        if len(fields[4]) > OUTLET_NAME_MAX:
            return None, "group %d name longer than %d" % (g, OUTLET_NAME_MAX)
        groups.append((g, fields))
        rest = rest[m.end():]
    if not groups:
        return None, "no group"
    return groups, ""

# ---- Agent table commands ------------------------------------------------

SCHEDULE_ROW = re.compile(
    r"(-?\d+), (\d{2})/(\d{2})/(\d{4}), (\d{2}):(\d{2}):(\d{2}), (-?\d+), (-?\d+)")


def check_row(kind, text):
    """The row text as stored, or None when it does not fit the table."""
    fields = [f.strip() for f in text.split(",")]
    if kind == "schedule":
        row = ", ".join(fields)
        return row if SCHEDULE_ROW.fullmatch(row) else None
    if kind == "ipcommunity":
        if len(fields) != 2 or fields[0] == "":
            return None
        return ", ".join(fields)
    if kind == "manager":
        if len(fields) != 3 or fields[0] == "" or fields[2] not in ("1", "2", "3"):
            return None
        return ", ".join(fields)
    return None


def apply_table_command(state, name, text):
    """(result, detail) of one AgentTableCommand on table name."""
    kind = state.tables[name][3]
    rows = state.rows(name)
    m = re.fullmatch(r"\s*(ADD|DELETE|REPLACE)\s*:(.*)", text, re.S)
    if not m:
        return "wrong-value", "unknown command"
    verb, args = m.group(1), m.group(2).strip()
    if verb == "DELETE":
        dm = re.fullmatch(r"(\d+)\s*,\s*(\d+)", args)
        if not dm:
            return "wrong-value", "DELETE needs FIRST, LAST"
        first, last = int(dm.group(1)), int(dm.group(2))
        if first < 1 or last < first or first > len(rows):
            return "wrong-value", "DELETE %d-%d of %d rows" % (first, last, len(rows))
        last = min(last, len(rows))
        state.set_rows(name, rows[:first - 1] + rows[last:])
        return "DONE", "delete %s rows %d-%d, %d left" % (name, first, last, len(rows) - (last - first + 1))
    if verb == "ADD":
        row = check_row(kind, args)
        if row is None:
            return "wrong-value", "bad %s row" % kind
        if len(rows) >= MAX_ROWS:
            return "wrong-value", "%s full" % name
        state.set_rows(name, rows + [row.encode("latin-1")])
        return "DONE", "add %s row %d: %s" % (name, len(rows) + 1, row)
    rm = re.fullmatch(r"(\d+)\s*,(.*)", args, re.S)
    if not rm:
        return "wrong-value", "REPLACE needs ROW, fields"
    n = int(rm.group(1))
    row = check_row(kind, rm.group(2))
    if row is None:
        return "wrong-value", "bad %s row" % kind
    if n < 1 or n > len(rows) + 1:
        return "wrong-value", "REPLACE row %d of %d rows" % (n, len(rows))
    if n == len(rows) + 1:
        rows.append(b"")
    rows[n - 1] = row.encode("latin-1")
    state.set_rows(name, rows)
    return "DONE", "replace %s row %d: %s" % (name, n, row)


def apply_purge(state, text):
    fields = [f.strip() for f in text.split(",")]
    if len(fields) != 3 or fields[0] != "PURGE" or fields[2] != "ALL" or fields[1] not in ("DATA", "EVENT"):
        return "wrong-value", "unknown purge command"
    name = "data-log" if fields[1] == "DATA" else "event-log"
    n = len(state.rows(name))
    state.set_rows(name, [])
    return "DONE", "purge %s, %d records removed" % (name, n)


def apply_outlets(state, text):
    parsed, reason = parse_outlet_text(text)
    if parsed is None:
        return "wrong-value", reason
    groups = state.outlet_groups()
    for g, fields in parsed:
        for i, f in enumerate(fields):
            if f != "":
                groups[g][i] = str(int(f)) if i < 4 else f
    full = "".join("%d[%s]" % (g, ",".join(groups[g])) for g in range(OUTLET_GROUPS))
    state.objs[state.outlet_oid].value = full.encode("latin-1")
    return "DONE", "outlets " + state.outlet_text().decode("latin-1")

# ---- SET -----------------------------------------------------------------

SET_TYPES = {  # snmpd's type word -> the object type it may set
    "integer": "integer", "string": "string", "octet": "string", "objectid": "objectid",
    "counter": "counter", "gauge": "gauge", "timeticks": "timeticks", "ipaddress": "ipaddress",
}


def set_value(typeword, raw):
    """Value bytes of a SET as snmpd formats it."""
    raw = raw.strip()
    if raw.startswith('"') and raw.endswith('"') and len(raw) >= 2:
        raw = raw[1:-1]
    if typeword == "octet":
        return bytes(int(h, 16) for h in raw.split())
    if typeword == "objectid":
        return ("." + norm(raw)).encode("latin-1")
    return raw.encode("latin-1")


def do_set(state, oid, typeword, raw):
    """(result, detail, value bytes) of one SET, applied to state."""
    o = state.objs.get(oid)
    value = b""
    try:
        value = set_value(typeword, raw)
    except ValueError:
        return "wrong-value", "undecodable value", raw.encode("latin-1")
    if o is None or o.type == "hidden":
        return "not-writable", "no such object", value
    if o.access != "rw":
        return "not-writable", "read-only", value
    if SET_TYPES.get(typeword) != o.type:
        return "wrong-type", "%s object" % o.type, value
    if o.type in ("integer", "counter", "gauge", "timeticks"):
        try:
            n = int(value)
        except ValueError:
            return "wrong-value", "no number", value
        if not -2**31 <= n < 2**32:
            return "wrong-value", "out of range", value
    if (oid, value) in state.refused():
        return "wrong-value", "refused on request", value
    text = value.decode("latin-1")
    for name, (_, edit, _, _) in state.tables.items():
        if edit == oid:
            result, detail = apply_table_command(state, name, text)
            if result == "DONE":
                o.value = value
            return result, detail, value
    if oid == state.v + ".3.8.0":
        result, detail = apply_purge(state, text)
        if result == "DONE":
            o.value = value
        return result, detail, value
    if oid == state.outlet_oid:
        result, detail = apply_outlets(state, text)
        return result, detail, value
    o.value = value
    return "DONE", "stored", value

# ---- pass_persist --------------------------------------------------------

def answer_value(type_, value):
    """(type word, value line) for snmpd."""
    if type_ == "string":
        if all(32 <= b < 127 for b in value):
            return "string", value.decode("latin-1")
        return "octet", " ".join("%02X" % b for b in value)
    return type_, value.decode("latin-1")


def lookup(state, oid, root, nxt):
    served = state.served()
    if not nxt:
        return (oid, served[oid]) if under(oid, root) and oid in served else None
    k = key(oid)
    best = None
    for o in served:
        if under(o, root) and key(o) > k and (best is None or key(o) < key(best)):
            best = o
    return (best, served[best]) if best else None


class Handler:
    def __init__(self, args):
        self.state = State(args.state, args.enterprise)
        self.journal = args.journal
        self.root = norm(args.root)
        self.inp = sys.stdin

    def line(self, skip_blank=True):
        while True:
            text = self.inp.readline()
            if text == "":
                raise EOFError
            text = text.rstrip("\n")
            if text.strip() != "" or not skip_blank:
                return text

    def out(self, *lines):
        sys.stdout.write("".join(x + "\n" for x in lines))
        sys.stdout.flush()

    def run(self):
        try:
            while True:
                cmd = self.line().strip().lower()
                if cmd == "ping":
                    self.out("PONG")
                elif cmd in ("get", "getnext"):
                    oid = norm(self.line())
                    self.guarded(lambda: self.get(oid, cmd == "getnext"), "NONE")
                elif cmd == "set":
                    oid = norm(self.line())
                    typed = self.line()
                    self.guarded(lambda: self.set(oid, typed), "not-writable")
                else:
                    self.out("NONE")
        except (EOFError, BrokenPipeError, KeyboardInterrupt):
            return

    # A fault of the handler must not leave snmpd waiting for an answer: it
    # answers, and the trace goes beside the journal.
    def guarded(self, action, answer):
        try:
            action()
        except (EOFError, BrokenPipeError, KeyboardInterrupt):
            raise
        except Exception:
            import traceback
            self.state.unlock()
            with open(self.journal + ".err", "a") as f:
                traceback.print_exc(file=f)
            self.out(answer)

    def get(self, oid, nxt):
        self.state.lock()
        try:
            self.state.load()
            found = lookup(self.state, oid, self.root, nxt)
        finally:
            self.state.unlock()
        self.access("getnext" if nxt else "get", oid, "." + found[0] if found else "NONE")
        if found is None:
            self.out("NONE")
            return
        oid, (type_, value) = found
        self.out("." + oid, *answer_value(type_, value))

    def access(self, kind, oid, answer):
        with open(self.journal + ".access", "a", encoding="latin-1") as f:
            f.write("%s\t.%s\t%s\n" % (kind, oid, answer))

    def set(self, oid, typed):
        parts = typed.strip().split(None, 1)
        typeword = parts[0].lower() if parts else ""
        raw = parts[1] if len(parts) > 1 else ""
        self.state.lock()
        try:
            self.state.load()
            result, detail, value = do_set(self.state, oid, typeword, raw)
            if result == "DONE":
                self.state.save()
            with open(self.journal, "a", encoding="latin-1") as j:
                j.write("SET\t.%s\t%s\t%s\t%s\t%s\n" % (oid, typeword, escape(value), result,
                                                        escape(detail.encode("latin-1", "replace"))))
        finally:
            self.state.unlock()
        self.access("set", oid, result)
        self.out(result)

# ---- Command line --------------------------------------------------------

def command(args):
    state = State(args.state, args.enterprise)
    words = args.words
    if not words:
        print("no command", file=sys.stderr)
        return 2
    cmd, rest = words[0], words[1:]
    state.lock()
    try:
        if cmd == "init":
            state.init()
            state.save()
            return 0
        state.load()
        if cmd == "get":
            found = state.served().get(norm(rest[0])) if rest else None
            if found is None:
                return 1
            type_, value = found
            print("%s\t%s" % (type_, escape(value) if type_ == "string" else value.decode("latin-1")))
            return 0
        if cmd == "dump":
            served = state.served()
            for oid in sorted(served, key=key):
                type_, value = served[oid]
                print(".%s\t%s\t%s" % (oid, type_, escape(value) if type_ == "string" else value.decode("latin-1")))
            return 0
        if cmd == "set":
            if len(rest) % 3 != 0 or not rest:
                print("set OID TYPE VALUE ...", file=sys.stderr)
                return 2
            for i in range(0, len(rest), 3):
                oid, type_, value = norm(rest[i]), rest[i + 1], rest[i + 2]
                if type_ not in ("integer", "string", "objectid", "counter", "gauge", "timeticks",
                                 "ipaddress"):
                    print("unknown type " + type_, file=sys.stderr)
                    return 2
                old = state.objs.get(oid)
                access = old.access if old and old.type != "hidden" else "rw"
                val = unescape(value) if type_ == "string" else value.encode("latin-1")
                if type_ == "objectid":
                    val = ("." + norm(value)).encode("latin-1")
                state.objs[oid] = Obj(type_, access, val)
        elif cmd == "refuse":
            if len(rest) != 2:
                print("refuse OID VALUE", file=sys.stderr)
                return 2
            with open(state.path + ".refuse", "a", encoding="latin-1") as f:
                f.write("%s\t%s\n" % (norm(rest[0]), rest[1]))
        elif cmd == "hide":
            for oid in rest:
                state.objs[norm(oid)] = Obj("hidden", "ro", b"")
        elif cmd == "access":
            oid = norm(rest[0])
            if oid not in state.objs or rest[1] not in ("rw", "ro"):
                return 1
            state.objs[oid].access = rest[1]
        elif cmd == "rows":
            if not rest or rest[0] not in state.tables:
                print("unknown table", file=sys.stderr)
                return 2
            state.set_rows(rest[0], [unescape(r) for r in rest[1:]])
        else:
            print("unknown command " + cmd, file=sys.stderr)
            return 2
        state.save()
        return 0
    finally:
        state.unlock()


def serve(args):
    """Writes snmpd's configuration beside the state and becomes snmpd."""
    d = os.path.dirname(os.path.abspath(args.state))
    state = os.path.abspath(args.state)
    journal = os.path.join(d, "journal")
    # snmpd keeps its own "snmpd.conf" in its persistent folder: a folder
    # apart, so that it never overwrites this configuration.
    conf = os.path.join(d, "agent.conf")
    persist = os.path.join(d, "persist")
    os.makedirs(os.path.join(persist, "cert_indexes"), exist_ok=True)
    if not os.path.exists(state):
        s = State(state, args.enterprise)
        s.lock()
        try:
            s.init()
            s.save()
        finally:
            s.unlock()
    if not os.path.exists(journal):
        open(journal, "a").close()
    script = os.path.abspath(__file__)
    handler = "%s %s --state %s --journal %s --enterprise %d" % (
        "/usr/bin/python3", script, state, journal, args.enterprise)
    lines = ["agentaddress udp:%s:%d" % (args.address, port) for port in (args.port or [161])]
    lines += ["rocommunity %s 127.0.0.0/8" % c for c in (args.read or [])]
    lines += ["rwcommunity %s 127.0.0.0/8" % c for c in (args.write or [])]
    lines.append("dontLogTCPWrappersConnects yes")
    for root in (".1.3.6.1.2.1.33", ".1.3.6.1.4.1.%d" % args.enterprise):
        lines.append("pass_persist %s %s --root %s" % (root, handler, root))
    lines.append("[snmp] persistentDir %s" % persist)
    with open(conf, "w") as f:
        f.write("\n".join(lines) + "\n")
    env = dict(os.environ, SNMP_PERSISTENT_DIR=persist, MIBS="")
    os.execvpe("snmpd", ["snmpd", "-f", "-C", "-c", conf, "-Lf", os.path.join(d, "snmpd.log"),
                         "-p", os.path.join(d, "snmpd.pid"), "-m", "", "-I", "-smux"], env)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--state", required=True)
    p.add_argument("--journal")
    p.add_argument("--enterprise", type=int, default=99999)
    p.add_argument("--root")
    p.add_argument("--address", default="127.0.0.1")
    p.add_argument("--port", type=int, action="append")
    p.add_argument("--read", action="append")
    p.add_argument("--write", action="append")
    p.add_argument("words", nargs="*")
    args = p.parse_args()
    if args.root:
        if not args.journal:
            p.error("--journal is needed with --root")
        Handler(args).run()
        return 0
    if args.words == ["serve"]:
        if not args.read and not args.write:
            args.read, args.write = ["public"], ["private"]
        serve(args)
        return 1
    return command(args)


if __name__ == "__main__":
    sys.exit(main())
