#!/usr/bin/env bash
# Builds the native tree and lists the systems installed in the System Manager's service
# registry (the POSIX registry file is QOR_REGISTRY, or the per-user default).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" >/dev/null
exec build/native/out/qorreg list "$@"
