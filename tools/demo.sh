#!/usr/bin/env bash
# The demo of `./dev run`: the virtual register, the headless driver on a demo folder under the
# build tree, one sample receipt submitted as a host would, then SR_OUT and the paper roll.
set -euo pipefail
BUILD=${1:?build folder}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
DEMO="$BUILD/demo"
SIM="$BUILD/tools/sim/kalmar1-sim"
DRIVER="$BUILD/app/kalmar1"
SUBMIT="$BUILD/tools/submit/kalmar1-submit"
RECEIPT=${KALMAR1_DEMO_RECEIPT:-$ROOT/docs/examples/receipt.txt}

rm -rf "$DEMO"
mkdir -p "$DEMO/program" "$DEMO/data"

pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
}
trap cleanup EXIT

# The virtual register on a free loopback port; it prints the port once it listens.
"$SIM" --port 0 --paper "$DEMO/paper-roll.txt" --journal "$DEMO/journal.txt" >"$DEMO/sim.out" 2>"$DEMO/sim.err" &
pids+=($!)
port=""
for _ in $(seq 1 100); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$DEMO/sim.out" | head -n 1)
    [ -n "$port" ] && break
    sleep 0.05
done
[ -n "$port" ] || { echo "the virtual register did not start" >&2; cat "$DEMO/sim.err" >&2; exit 1; }
echo "== virtual register listening on 127.0.0.1:$port"

# Settings: register address and port, trace on, fast mode.
printf '2\r\n1\r\n1\r\n0\r\n127.0.0.1\r\n 1\r\n%s\r\n1\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\nF\r\n0\r\n0\r\n0\r\n' "$port" \
    >"$DEMO/program/KMCHKSCO.TXT"
printf '1000\r\n' >"$DEMO/program/KMCHKCOM.TXT"

"$DRIVER" --headless --program-dir "$DEMO/program" --data-dir "$DEMO/data" 2>"$DEMO/driver.log" &
pids+=($!)
# Start-up drops every request file it finds, so the request goes in once the driver is ready.
for _ in $(seq 1 200); do
    grep -q "state: ready" "$DEMO/driver.log" 2>/dev/null && break
    sleep 0.05
done
grep -q "state: ready" "$DEMO/driver.log" || { echo "the driver did not start" >&2; cat "$DEMO/driver.log" >&2; exit 1; }
echo "== driver started (log: $DEMO/driver.log)"

echo "== submitting $(basename "$RECEIPT") on channel 1"
status=0
"$SUBMIT" --data-dir "$DEMO/data" --channel 1 --timeout 60 "$RECEIPT" >"$DEMO/submit.out" || status=$?
echo "== SR_OUT.001 (kalmar1-submit exit code $status)"
cat "$DEMO/submit.out"
echo
echo "== SR_MATR.001"
cat "$DEMO/data/SR_MATR.001" 2>/dev/null || echo "(none)"
echo "== paper roll of the virtual register"
cat "$DEMO/paper-roll.txt" 2>/dev/null || echo "(none)"
echo "== driver log"
cat "$DEMO/driver.log"
exit "$status"
