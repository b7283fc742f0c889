#!/usr/bin/env bash
# Runs a pip install that builds the module, keeping pip's whole output in LOG and showing only
# the build's progress: Ninja's "[n/N] Building CXX object ..." lines and the compiler's warnings
# and errors. `pip -q` would print nothing for the minutes a build takes on a few cores; `pip -v`
# prints hundreds of lines of set-up. When the install fails, the end of the log is printed.
#     tools/build_progress.sh LOG python -m pip install -v ...
set -u
log=$1
shift
mkdir -p "$(dirname "$log")"
echo "=== building dralix; the whole output goes to $log"
set -o pipefail
# The log exists, empty, before the command and tail start: tail would fail on a file the command
# had not yet made, or show what a previous build left there before the command emptied it.
: >"$log"
"$@" >>"$log" 2>&1 &
pid=$!
# Follow the log as it grows; tail ends by itself when the install does.
tail -n +1 --pid=$pid -f "$log" | grep --line-buffered -E '^ *\[[0-9]+/[0-9]+\] |warning:|error:' | sed -u 's/^ *//'
wait $pid
status=$?
if [ $status -ne 0 ]; then
  echo "=== the install failed (exit status $status); the end of $log:"
  tail -n 40 "$log"
fi
exit $status
