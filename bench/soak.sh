#!/usr/bin/env bash
# The soak: a long two-program call and many calls in a row (bench/soak_call.cpp),
# in a network namespace of its own so the programs' fixed ports are free.
#
#   bench/soak.sh [BUILD_DIR] [MINUTES] [CALLS]     (defaults: build/release 30 100)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
minutes=${2:-30}
calls=${3:-100}
[ -x "$build/bin/zorbi_soak" ] || { echo "no $build/bin/zorbi_soak: build it first" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen ZORBI_AUDIO=virtual ZORBI_VIDEO_DRIVER=pattern ZORBI_BUILD_DIR="$build"
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/zorbi-soak-bus
exec unshare -n sh -c 'ip link set lo up && exec "$0" --minutes "$1" --calls "$2"' \
  "$build/bin/zorbi_soak" "$minutes" "$calls"
