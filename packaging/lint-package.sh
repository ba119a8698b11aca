#!/usr/bin/env bash
# lint-package.sh PACKAGE.deb: lintian's verdict on the package, informational and pedantic
# remarks and the overridden tags (O:) shown; exit 1 on any error or warning. Exit 77: lintian is
# not installed.
set -uo pipefail
deb=${1:?usage: lint-package.sh PACKAGE.deb}
if ! command -v lintian >/dev/null; then
    echo "skipped: lintian is not installed (Debian package lintian)"
    exit 77
fi
out=$(lintian --pedantic --display-info --show-overrides --fail-on error,warning "$deb" 2>&1)
status=$?
[ -z "$out" ] || printf '%s\n' "$out"
errors=$(grep -c '^E: ' <<<"$out")
warnings=$(grep -c '^W: ' <<<"$out")
echo "lintian $(basename "$deb"): $errors errors, $warnings warnings"
[ $status -eq 0 ] && [ "$errors" -eq 0 ] && [ "$warnings" -eq 0 ]
