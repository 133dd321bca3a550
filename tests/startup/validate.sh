#!/usr/bin/env bash
# validate.sh TOOL ARGS...: runs a validator, or reports that it is missing
# and exits 77, which ctest counts as skipped.
tool="$1"
if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed: check skipped (scripts/test installs it)"
    exit 77
fi
exec "$@"
