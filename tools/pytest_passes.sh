#!/usr/bin/env bash
# Runs the pytest suite on several cores: the tests marked `serial` alone in this process, the
# rest spread over JOBS worker processes by pytest-xdist (tests/conftest.py splits them by
# DRALIX_TEST_PASS). With JOBS 1 it is one plain run.
#   tools/pytest_passes.sh PYTHON JOBS [pytest arguments...]
# The exit status is pytest's: 5 (no test selected) only when neither pass selected a test, as a
# file with no serial test leaves that pass empty.
set -u
py=$1 jobs=$2
shift 2
run=("$py" -P -m pytest -q)
if [ "$jobs" -le 1 ]; then
  exec "${run[@]}" "$@"
fi
DRALIX_TEST_PASS=parallel "${run[@]}" -n "$jobs" "$@"
parallel=$?
DRALIX_TEST_PASS=serial "${run[@]}" "$@"
serial=$?
for status in "$parallel" "$serial"; do
  case "$status" in
    0 | 5) ;;
    *) exit "$status" ;;
  esac
done
[ "$parallel" -eq 5 ] && [ "$serial" -eq 5 ] && exit 5
exit 0
