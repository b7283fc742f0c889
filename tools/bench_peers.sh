#!/usr/bin/env bash
# Installs the libraries `make bench` compares with (the `bench` extra of pyproject.toml) into the
# environment of PYTHON, one at a time and as wheels only: a peer with no wheel yet for a new or
# free-threaded interpreter is left out of the tables (they say so), not the whole run, and no peer
# is compiled from source for half an hour. pip's output for each peer is kept in its own log,
# LOGDIR/bench-pip-PEER.log, which the message about a missing wheel names.
#     tools/bench_peers.sh PYTHON LOGDIR
set -u
python=$1
logdir=$2
cd "$(dirname "$0")/.."
mkdir -p "$logdir"
version=$("$python" -c 'import sys, sysconfig; print("%d.%d%s" % (*sys.version_info[:2], "t" if sysconfig.get_config_var("Py_GIL_DISABLED") else ""))')
deps=$("$python" -c 'import tomllib; print(*tomllib.load(open("pyproject.toml", "rb"))["project"]["optional-dependencies"]["bench"])') || exit 1
for dep in $deps; do
  log=$logdir/bench-pip-$dep.log
  "$python" -m pip --disable-pip-version-check install --only-binary=:all: "$dep" >"$log" 2>&1 \
    || echo "=== $dep has no wheel for Python $version; the benchmark runs without it (pip's output: $log)"
done
