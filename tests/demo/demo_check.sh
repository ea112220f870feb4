#!/usr/bin/env bash
# Runs the demo as a new user runs it (scripts/demo.sh --headless, with the arguments given) and
# then checks that it left nothing running: no process may still name the demo's work folder.
# Any it finds are this run's own (the folder is new), so they are ended, and the check fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnvale-demo-check.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

TMPDIR=$scratch bash "$root/scripts/demo.sh" --headless "$@"
status=$?

left=()
for proc in /proc/[0-9]*; do
  cmdline=$( { tr '\0' ' ' <"$proc/cmdline"; } 2>/dev/null) || continue
  case "$cmdline" in *"$scratch/"*) left+=("${proc#/proc/}: $cmdline") ;; esac
done
if [ ${#left[@]} -gt 0 ]; then
  echo "demo-check: FAILED: the demo left ${#left[@]} process(es) running:" >&2
  for entry in "${left[@]}"; do
    echo "  $entry" >&2
    kill "${entry%%:*}" 2>/dev/null || true
  done
  exit 1
fi
echo "demo-check: the demo left no process running"
exit $status
