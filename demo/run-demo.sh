#!/usr/bin/env bash
# Runs one install session end to end against a fresh demo machine root:
#   demo/run-demo.sh [BUILD_FOLDER] [ACTION] [REQUEST_FILE]
# BUILD_FOLDER (default: build) must hold the built module and the demo targets. The root
# is BUILD_FOLDER/demo-root, made anew each run; the sample product-install library is
# installed there as the module expects to find it.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-build}"
action="${2:-install}"
request="${3:-$here/sample-driver.xml}"

host="$build/demo/kxim-host"
library="$build/demo/KXPIM.dylib"
for f in "$host" "$library" "$build/libKXIM.so"; do
    if [ ! -e "$f" ]; then
        echo "run-demo: $f is missing; build first (make demo)" >&2
        exit 1
    fi
done

build="$(cd "$build" && pwd)"
root="$build/demo-root"
rm -rf -- "$root"
razir="$root/Library/Application Support/Orvek/Orvek Shared Base/RAZir"
mkdir -p -- "$razir"
cp -- "$library" "$razir/KXPIM.dylib"

exec "$host" --module "$build/libKXIM.so" "$root" "$action" "$request"
