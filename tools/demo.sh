#!/usr/bin/env bash
# Runs the driver on a demo folder under the build tree and shows what it did.
set -euo pipefail
BUILD=$1
echo "The driver is being assembled; nothing to run yet (build tree: $BUILD)."
