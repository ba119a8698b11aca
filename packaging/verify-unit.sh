#!/usr/bin/env bash
# verify-unit.sh UNIT: `systemd-analyze verify` must accept the unit and say nothing (it only
# warns about unknown keys or bad values, with exit code 0), and `systemd-analyze security`
# must rate its exposure 2.0 or lower. The man page the unit names is
# checked by the package test, where it is installed. Exit 77: systemd-analyze is missing.
set -uo pipefail
unit=${1:?usage: verify-unit.sh UNIT}
if ! command -v systemd-analyze >/dev/null; then
    echo "skipped: systemd-analyze is not installed (Debian package systemd)"
    exit 77
fi
out=$(systemd-analyze verify --man=no "$unit" 2>&1)
status=$?
if [ $status -ne 0 ] || [ -n "$out" ]; then
    printf 'systemd-analyze verify %s (exit %d):\n%s\n' "$unit" "$status" "$out"
    exit 1
fi
echo "systemd-analyze verify: $(basename "$unit") is valid"
# The threshold counts tenths: 20 is an exposure of 2.0.
out=$(systemd-analyze security --offline=yes --threshold=20 "$unit" 2>&1)
status=$?
if [ $status -ne 0 ]; then
    printf 'systemd-analyze security %s (exit %d):\n%s\n' "$unit" "$status" "$out"
    exit 1
fi
grep 'Overall exposure level' <<<"$out"
