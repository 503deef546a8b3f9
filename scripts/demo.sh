#!/usr/bin/env bash
# Builds the module and runs the demo deployment into a file target.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-demo"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQO_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
if [ -x "$build/examples/demo/vexo_demo" ]; then
  "$build/examples/demo/vexo_demo" "${1:-$PWD/demo-target}"
else
  echo "module built: $(ls "$build"/libvexohostend.so)"
fi
