#!/usr/bin/env bash
# Passes when the shared object defines exactly the given dynamic symbols.
set -euo pipefail
module=$1
shift
actual=$(nm -D --defined-only "$module" | awk '{print $3}' | sort)
expected=$(printf '%s\n' "$@" | sort)
if [ "$actual" != "$expected" ]; then
  echo "exported: $actual"
  echo "expected: $expected"
  exit 1
fi
echo "exports: $actual"
