#!/usr/bin/env bash
# The demo: builds the native tree, installs the example system into a registry store of its own
# under the build tree (never the per-user default store), and runs qorprobe against it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --native

demo=build/native/demo
log=$demo/build.log
mkdir -p "$demo"
echo "building the native tree (log: $log)"
{ cmake --preset native && cmake --build --preset native -j "$(nproc)"; } >"$log" 2>&1 || { cat "$log"; exit 1; }

out=build/native/out
export QOR_REGISTRY="$PWD/$demo/registry.db"
rm -f "$QOR_REGISTRY" "$QOR_REGISTRY-wal" "$QOR_REGISTRY-shm"
source scripts/demo-steps.sh
demo_steps "$demo" "registry $QOR_REGISTRY" qorprobe "$out/qorreg" "$out/qorprobe"
