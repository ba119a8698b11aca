#!/usr/bin/env bash
# The package test: installs the .deb with dpkg, checks what it installed, runs one till the way
# its systemd unit does (ExecStartPre and ExecStart read from the installed unit and run inside
# the unit's sandbox and seccomp filters by unit-sandbox.py, a notify socket that must receive
# READY=1 and the watchdog's pings) against kalmar1-sim, prints a receipt through
# kalmar1-submit, checks the health status and the metrics file, then purges the package and
# checks that nothing is left.
#   packaging/test-package.sh PATH/TO/kalmar1_VERSION_ARCH.deb
# Needs root and dpkg; without them it says so and ends with 0. systemd need not run: the
# test does what the unit asks of systemd (folders, user, notify socket) itself.
set -euo pipefail

DEB=${1:?usage: test-package.sh PACKAGE.deb}
TILL=pkgtest
STATE=/var/lib/kalmar1
UNIT=/usr/lib/systemd/system/kalmar1@.service

say() { printf '[package test] %s\n' "$*" >&2; }
fail() { say "FAILED: $*"; exit 1; }

if [ "$(id -u)" -ne 0 ] || ! command -v dpkg >/dev/null; then
    say "skipped: needs root and dpkg"
    exit 0
fi
# A machine where the package serves real tills is left alone.
if dpkg-query -W -f='${Status}' kalmar1 2>/dev/null | grep -q "install ok installed" &&
    [ -n "$(find "$STATE" -mindepth 1 -maxdepth 1 -not -name "$TILL" 2>/dev/null)" ]; then
    say "skipped: kalmar1 is installed here with tills in $STATE"
    exit 0
fi

# Several worktrees may run the suite at once: one package test at a time on this machine.
# The lock stays with flock itself (-o), so that no process started here can keep it.
if [ -z "${KALMAR1_PACKAGE_TEST_LOCKED:-}" ]; then
    KALMAR1_PACKAGE_TEST_LOCKED=1 exec flock -o -w 600 /var/lock/kalmar1-package-test.lock "$0" "$@"
fi

WORK=$(mktemp -d /tmp/kalmar1-pkgtest.XXXXXX)
chmod 0755 "$WORK"
# The notify socket lives where systemd keeps its own, outside the till's private /tmp.
RUNDIR=$(mktemp -d /run/kalmar1-pkgtest.XXXXXX)
chmod 0755 "$RUNDIR"
SANDBOX=$(cd "$(dirname "$0")" && pwd)/unit-sandbox.py
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    if [ "${KEEP_INSTALLED:-0}" != 1 ]; then dpkg_retry --purge kalmar1 >/dev/null 2>&1 || true; fi
    rm -rf "$WORK" "$RUNDIR"
}
trap cleanup EXIT

# dpkg refuses at once while apt or dpkg runs elsewhere; wait for the lock, bounded.
dpkg_retry() {
    local out
    for _ in $(seq 1 120); do
        if out=$(dpkg "$@" 2>&1); then printf '%s\n' "$out"; return 0; fi
        grep -q "lock" <<<"$out" || { printf '%s\n' "$out" >&2; return 1; }
        sleep 1
    done
    printf '%s\n' "$out" >&2
    return 1
}

# exec_as_kalmar1 CMD...: becomes CMD with the unit's User=, Group=, NoNewPrivileges= and
# UMask=, and a clean environment as systemd gives. as_kalmar1 runs it in a subshell.
# exec_in_unit CMD...: the same, inside the whole sandbox of the installed unit.
# The register lock gets a name of its own, so that drivers and tests running elsewhere on
# this machine neither wait for it nor leave one behind that this test would trip over.
MUTEX=kalmar1-pkgtest
exec_as_kalmar1() {
    umask 0007
    exec setpriv --reuid=kalmar1 --regid=kalmar1 --init-groups --no-new-privs \
        env -i PATH=/usr/bin:/bin LANG=C.UTF-8 KALMAR1_TIME_SCALE=0.1 KALMAR1_MUTEX_NAME=$MUTEX \
        ${NOTIFY_SOCKET:+NOTIFY_SOCKET=$NOTIFY_SOCKET} "$@"
}
as_kalmar1() { (exec_as_kalmar1 "$@"); }
exec_in_unit() {
    exec env -i PATH=/usr/bin:/bin LANG=C.UTF-8 KALMAR1_TIME_SCALE=0.1 KALMAR1_MUTEX_NAME=$MUTEX \
        ${NOTIFY_SOCKET:+NOTIFY_SOCKET=$NOTIFY_SOCKET} ${WATCHDOG_USEC:+WATCHDOG_USEC=$WATCHDOG_USEC} \
        /usr/bin/python3 "$SANDBOX" "$UNIT" "$TILL" -- "$@"
}
in_unit() { (exec_in_unit "$@"); }

# The value of KEY= in the unit with %i put in (the first line of that key).
unit_value() {
    sed -n "s/^$1=//p" "$UNIT" | head -n 1 | sed "s/%i/$TILL/g"
}

wait_for() {  # wait_for SECONDS CMD...: true as soon as CMD succeeds
    local deadline=$((SECONDS + $1)); shift
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}

say "installing $(basename "$DEB")"
dpkg_retry -i "$DEB" >"$WORK/dpkg-install.log" || { cat "$WORK/dpkg-install.log" >&2; fail "dpkg -i"; }

# What the package put in place.
for f in /usr/bin/kalmar1 /usr/bin/kalmar1-sim /usr/bin/kalmar1-submit /usr/bin/kalmar1-paysim \
    "$UNIT" /usr/lib/tmpfiles.d/kalmar1.conf /usr/share/kalmar1/KMCHKSCO.TXT \
    /usr/share/kalmar1/KMVALIVA.txt /usr/share/doc/kalmar1/README.md \
    /usr/share/doc/kalmar1/install.md /usr/share/doc/kalmar1/settings.md \
    /usr/share/doc/kalmar1/host-language.md; do
    [ -e "$f" ] || fail "$f is not installed"
done
getent passwd kalmar1 >/dev/null || fail "no user kalmar1"
[ "$(stat -c %U "$STATE")" = kalmar1 ] || fail "$STATE is not owned by kalmar1"
[ "$(stat -c %U:%G:%a /run/kalmar1)" = root:kalmar1:2770 ] || fail "/run/kalmar1 is not root:kalmar1 2770"
version=$(/usr/bin/kalmar1 --version) || fail "kalmar1 --version"
say "kalmar1 --version: $version"
for tool in kalmar1-sim kalmar1-submit; do
    [ "$(/usr/bin/$tool --version)" = "$tool ${version#kalmar1 }" ] || fail "$tool --version"
done
for page in kalmar1 kalmar1-sim kalmar1-submit kalmar1-paysim; do
    man -w "$page" >/dev/null 2>&1 || fail "man cannot find $page(1)"
done
MANWIDTH=200 man kalmar1 2>/dev/null | grep -q "REAL fiscal receipt" || fail "man kalmar1 lacks the test warning"
if command -v systemd-analyze >/dev/null; then
    # With the package installed, the man page that Documentation= names is checked too.
    cp "$UNIT" "$WORK/kalmar1@$TILL.service"
    out=$(systemd-analyze verify "$WORK/kalmar1@$TILL.service" 2>&1) || fail "systemd-analyze verify: $out"
    [ -z "$out" ] || fail "systemd-analyze verify: $out"
fi

# The virtual register.
KALMAR1_TIME_SCALE=0.1 /usr/bin/kalmar1-sim --port 0 --paper "$WORK/paper.txt" >"$WORK/sim.out" 2>"$WORK/sim.err" &
pids+=($!)
sim_port() { sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$WORK/sim.out" | head -n 1; }
sim_listening() { [ -n "$(sim_port)" ]; }
wait_for 10 sim_listening || fail "kalmar1-sim did not start: $(cat "$WORK/sim.err")"
port=$(sim_port)

# What systemd does for the unit before ExecStart: the state folders, then ExecStartPre.
mode=$(unit_value StateDirectoryMode)
for dir in $(unit_value StateDirectory); do
    install -d -o kalmar1 -g kalmar1 -m "${mode:-0755}" "/var/lib/$dir"
done
pre=$(unit_value ExecStartPre)
in_unit ${pre#-} || [ "${pre:0:1}" = "-" ] || fail "ExecStartPre: $pre"
program_dir=$STATE/$TILL
[ -f "$program_dir/KMVALIVA.txt" ] || fail "ExecStartPre did not give the till its VAT table"
# The register's address (line 5) and port (line 7) in the shipped settings.
sed -i "5s/.*/127.0.0.1\r/; 7s/.*/$port\r/" "$program_dir/KMCHKSCO.TXT"

# Checks of the health status (JSON) and of the metrics file (Prometheus text format, sample by
# sample: name, labels, value).
cat >"$WORK/check_status.py" <<'EOF'
import json, sys
s = json.load(open(sys.argv[1]))
assert s["healthy"] is True, "not healthy"
assert s["register"]["port"] == int(sys.argv[2]) and s["register"]["link_up"], "register"
ch1 = [c for c in s["receipts"] if c["channel"] == 1][0]
assert ch1["completed"] == 1 and ch1["failed"] == 0, ch1
EOF
cat >"$WORK/check_metrics.py" <<'EOF'
import re, sys
label = r'[a-zA-Z_][a-zA-Z0-9_]*="(?:[^"\\\n]|\\.)*"'
sample = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(' + label + r'(?:,' + label + r')*)?,?\})? (\S+)(?: -?\d+)?$')
done = None
for line in open(sys.argv[1]):
    line = line.rstrip("\n")
    if not line or line.startswith("#"):
        continue
    m = sample.match(line)
    assert m, "not a sample: " + line
    value = float(m.group(3))
    labels = m.group(2) or ""
    if m.group(1) == "kalmar1_receipts_total" and 'channel="1"' in labels and 'result="completed"' in labels:
        done = value
sys.exit(0 if done == 1 else 1)
EOF

# The notify socket systemd would listen on, for Type=notify.
cat >"$WORK/notify.py" <<'EOF'
import os, socket, sys
path, log = sys.argv[1], sys.argv[2]
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(path)
os.chmod(path, 0o666)
s.settimeout(60)
with open(log, "a") as out:
    try:
        while True:
            out.write(s.recv(4096).decode() + "\n")
            out.flush()
    except socket.timeout:
        pass
EOF
NOTIFY_SOCKET="$RUNDIR/notify.sock"
python3 "$WORK/notify.py" "$NOTIFY_SOCKET" "$WORK/notify.log" &
pids+=($!)
wait_for 10 test -S "$NOTIFY_SOCKET" || fail "no notify socket"

start=$(unit_value ExecStart)
# The unit's watchdog, shortened so that its pings come within the test.
[ -n "$(unit_value WatchdogSec)" ] || fail "the unit keeps no watchdog"
WATCHDOG_USEC=2000000
say "starting the till as the unit does, in its sandbox: $start"
# The driver's own process id, so that the SIGTERM below reaches the driver itself.
(exec_in_unit $start) 2>"$WORK/driver.log" &
driver=$!
pids+=($driver)
# Type=notify: systemd takes the till for started when READY=1 comes.
ready() { grep -q "READY=1" "$WORK/notify.log" 2>/dev/null; }
wait_for 20 ready || fail "no READY=1 on the notify socket: $(cat "$WORK/driver.log")"
say "the driver sent: $(tr '\n' ' ' <"$WORK/notify.log")"
# The driver itself runs filtered, without new privileges, in a file system of its own.
grep -q "^Seccomp:[[:space:]]*2" "/proc/$driver/status" || fail "the driver runs without a seccomp filter"
grep -q "^NoNewPrivs:[[:space:]]*1" "/proc/$driver/status" || fail "the driver may gain privileges"
[ "$(readlink "/proc/$driver/ns/mnt")" != "$(readlink /proc/self/ns/mnt)" ] || fail "the driver shares our mounts"
pinged() { grep -q "WATCHDOG=1" "$WORK/notify.log" 2>/dev/null; }
wait_for 20 pinged || fail "no WATCHDOG=1 from the event loop: $(cat "$WORK/driver.log")"
say "the event loop pings the watchdog"

receipt=/usr/share/doc/kalmar1/examples/receipt.txt
status=0
as_kalmar1 /usr/bin/kalmar1-submit --data-dir "$program_dir/data" --timeout 60 "$receipt" \
    >"$WORK/sr_out.txt" 2>"$WORK/submit.err" || status=$?
[ $status -eq 0 ] || fail "kalmar1-submit exit $status: $(cat "$WORK/submit.err") $(cat "$WORK/driver.log")"
[ -s "$WORK/sr_out.txt" ] || fail "empty SR_OUT"
grep -q "$(head -c 20 /dev/null)" "$WORK/paper.txt" 2>/dev/null || true
[ -s "$WORK/paper.txt" ] || fail "the register printed nothing"
say "receipt printed; SR_OUT.001 has $(wc -l <"$WORK/sr_out.txt") lines"

# The health check and the metrics file that the unit names.
as_kalmar1 /usr/bin/kalmar1 --program-dir "$program_dir" --control status --json >"$WORK/status.json" 2>&1 ||
    fail "kalmar1 --control status --json (exit $?): $(cat "$WORK/status.json")"
python3 "$WORK/check_status.py" "$WORK/status.json" "$port" || fail "status: $(cat "$WORK/status.json")"
say "kalmar1 --control status --json: healthy, the receipt completed on channel 1"
# A member of the group may ask; anyone else is told what to do. --till names the folder.
setpriv --reuid=nobody --regid=nogroup --groups=kalmar1 env -i PATH=/usr/bin:/bin \
    /usr/bin/kalmar1 --till "$TILL" --control status >"$WORK/member.txt" 2>&1 ||
    fail "a member of the group kalmar1 may not ask: $(cat "$WORK/member.txt")"
status=0
setpriv --reuid=nobody --regid=nogroup --clear-groups env -i PATH=/usr/bin:/bin \
    /usr/bin/kalmar1 --till "$TILL" --control status >"$WORK/stranger.txt" 2>&1 || status=$?
[ $status -eq 1 ] && grep -q "permission denied: add your user to group kalmar1" "$WORK/stranger.txt" ||
    fail "a stranger's control command: exit $status, $(cat "$WORK/stranger.txt")"
say "control: a group member asks with --till, a stranger is told to join the group"
completion=/usr/share/bash-completion/completions/kalmar1
tills=$(bash -c "source $completion; COMP_WORDS=(kalmar1 --till ''); COMP_CWORD=2; _kalmar1; echo \"\${COMPREPLY[*]}\"")
[ "$tills" = "$TILL" ] || fail "bash completion of --till: '$tills', not '$TILL'"
say "bash completion offers the till: $tills"
metrics=$(sed -n 's/.*--metrics-file \([^ ]*\).*/\1/p' <<<"$start")
[ -n "$metrics" ] || fail "the unit names no metrics file"
receipts_counted() { python3 "$WORK/check_metrics.py" "$metrics" 2>/dev/null; }
wait_for 10 receipts_counted || {
    python3 "$WORK/check_metrics.py" "$metrics"
    fail "the metrics file does not count the receipt: $(cat "$metrics" 2>&1)"
}
say "metrics file $metrics: $(grep 'kalmar1_receipts_total.*channel="1".*completed' "$metrics")"
[ "$(stat -c %U "/run/kalmar1/$MUTEX.lock" 2>/dev/null)" = kalmar1 ] || fail "no register lock /run/kalmar1/$MUTEX.lock of the user kalmar1"

# A technician's edit while the till runs, then what `systemctl reload` runs: the driver reads
# the file again, goes on serving, and keeps the edit through its stop.
sed -i "1s/.*/1\r/" "$program_dir/KMCHKSCO.TXT"
reload=$(unit_value ExecReload)
[ -n "$reload" ] || fail "the unit has no ExecReload"
${reload//\$MAINPID/$driver} || fail "ExecReload: $reload"
reloaded() { grep -q "settings: read again" "$WORK/driver.log"; }
wait_for 20 reloaded || fail "no reload after SIGHUP: $(cat "$WORK/driver.log")"
kill -0 "$driver" 2>/dev/null || fail "the driver ended on SIGHUP"
say "reloaded: $(grep "settings: read again" "$WORK/driver.log" | head -n 1)"

kill -TERM "$driver"
wait_for 30 bash -c "! kill -0 $driver 2>/dev/null" || fail "the driver did not stop on SIGTERM"
wait "$driver" || fail "the driver ended with $? on SIGTERM"
[ "$(sed -n 1p "$program_dir/KMCHKSCO.TXT")" = $'1\r' ] || fail "the stop lost the edit of KMCHKSCO.TXT"
grep -q '^kalmar1_healthy{.*} 0$' "$metrics" || fail "the stopped till's metrics do not say not healthy: $(cat "$metrics")"
say "stopped; its metrics say: $(grep '^kalmar1_healthy' "$metrics")"

# The desktop entries, and the window started from the menu entry's command by a desktop user
# who is not the service, on a virtual screen: it makes and uses a program folder of its own.
for entry in /usr/share/applications/kalmar1.desktop /etc/xdg/autostart/kalmar1.desktop; do
    out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate $entry: $out"
    [ -z "$out" ] || fail "desktop-file-validate $entry: $out"
done
[ -f /usr/share/icons/hicolor/64x64/apps/kalmar1.png ] || fail "no icon in hicolor"
say "desktop-file-validate: both desktop entries are valid"
desk=$WORK/desktop
install -d -m 0700 "$desk" "$desk/home" "$desk/runtime"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$desk/display" 2>"$desk/xvfb.log" &
pids+=($!)
has_display() { [ -s "$desk/display" ]; }
wait_for 20 has_display || fail "Xvfb did not start: $(cat "$desk/xvfb.log")"
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/kalmar1.desktop)
desktop_env=(env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$desk/home" DISPLAY=":$(cat "$desk/display")"
    XDG_RUNTIME_DIR="$desk/runtime" KALMAR1_MUTEX_NAME=$MUTEX-desktop)
"${desktop_env[@]}" $exec_line >"$desk/window.log" 2>&1 &
window=$!
pids+=($window)
own_folder="$desk/home/.local/share/kalmar1"
window_answers() {
    "${desktop_env[@]}" /usr/bin/kalmar1 --program-dir "$own_folder" --control status 2>/dev/null |
        grep -q "^program folder: $own_folder$"
}
wait_for 30 window_answers || fail "the window from '$exec_line' did not come up: $(cat "$desk/window.log")"
[ -f "$own_folder/KMCHKSCO.TXT" ] || fail "the window's own folder has no settings"
say "the window from the menu entry ('$exec_line') runs on its own folder $own_folder"
kill -TERM "$window"
wait_for 30 bash -c "! kill -0 $window 2>/dev/null" || fail "the window did not stop on SIGTERM"

# An upgrade: the same package as a newer version, installed over this one, keeps the till's
# folders and settings and runs the new scripts.
dpkg-deb -R "$DEB" "$WORK/newer"
version=$(sed -n 's/^Version: //p' "$WORK/newer/DEBIAN/control")
sed -i "s/^Version: .*/Version: $version+upgrade1/" "$WORK/newer/DEBIAN/control"
dpkg-deb -b --root-owner-group "$WORK/newer" "$WORK/newer.deb" >/dev/null || fail "dpkg-deb -b"
dpkg_retry -i "$WORK/newer.deb" >"$WORK/dpkg-upgrade.log" || { cat "$WORK/dpkg-upgrade.log" >&2; fail "upgrade"; }
[ "$(dpkg-query -W -f='${Version}' kalmar1)" = "$version+upgrade1" ] || fail "the upgrade did not install"
[ "$(sed -n 1p "$program_dir/KMCHKSCO.TXT")" = $'1\r' ] || fail "the upgrade lost the till's settings"
[ "$(stat -c %U:%G:%a /run/kalmar1)" = root:kalmar1:2770 ] || fail "the upgrade left /run/kalmar1 wrong"
say "upgraded to $version+upgrade1; the till's folders and settings are kept"

say "removing"
dpkg_retry -r kalmar1 >/dev/null || fail "dpkg -r"
[ ! -e /usr/bin/kalmar1 ] || fail "dpkg -r left /usr/bin/kalmar1"
[ -d "$program_dir" ] || fail "dpkg -r removed the till's settings (only purge may)"
dpkg_retry --purge kalmar1 >/dev/null || fail "dpkg --purge"
[ ! -e "$STATE" ] || fail "purge left $STATE"
[ ! -e /run/kalmar1 ] || fail "purge left /run/kalmar1"
! getent passwd kalmar1 >/dev/null || fail "purge left the user kalmar1"
! getent group kalmar1 >/dev/null || fail "purge left the group kalmar1"
[ ! -e "/run/kalmar1/$MUTEX.lock" ] || fail "purge left the register lock /run/kalmar1/$MUTEX.lock"
say "passed: installed, printed a receipt as the unit runs it in its sandbox, reloaded, stopped, upgraded, removed and purged"
