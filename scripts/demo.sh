#!/usr/bin/env bash
# Builds the module and runs the demo deployments: into a file target, then
# over TCP to the target program on loopback.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-demo"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQO_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
demo="$build/examples/demo/vexo_demo"
target="$build/examples/target/vexo_target"
"$demo" "${1:-$PWD/demo-target}"

# The network target: a controller root of the demo's own holds the services
# INI that tells the module the target's port.
echo
work="$(mktemp -d)"
target_pid=""
cleanup() {
  if [ -n "$target_pid" ]; then kill "$target_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/root/c/qo-rt/config"
"$target" --port 0 --port-file "$work/port" --state "$work/state" \
  --updated-signature "vexo.runtime=signed-on-target" >"$work/target.log" 2>&1 &
target_pid=$!
for _ in $(seq 1 200); do
  [ -s "$work/port" ] && break
  sleep 0.05
done
port="$(cat "$work/port")"
printf '[VEXO_OrvelRequestProcessor]\n127.0.0.1=%s\n' "$port" >"$work/root/c/qo-rt/config/OrvelXTServices.ini"
QO_ROOT="$work/root" "$demo" --network 127.0.0.1

kill -TERM "$target_pid"
wait "$target_pid"
target_pid=""
echo
echo "the target's log (each item it received):"
sed 's/^/  /' "$work/target.log"
echo
echo "master registry as the target holds it ($work/state/masterRegistry.xml):"
cat "$work/state/masterRegistry.xml"
echo
