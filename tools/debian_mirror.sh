#!/usr/bin/env bash
# Prints the machine's own Debian mirror, from its apt sources (one-line or deb822), not the
# security archive: the only one it is known to reach. Fails with a message when there is none.
set -u
mirror=$(
  { grep -hs '^URIs:' /etc/apt/sources.list.d/*.sources | awk '{print $2}'
    grep -hsE '^deb ' /etc/apt/sources.list /etc/apt/sources.list.d/*.list | awk '{print ($2 ~ /^\[/) ? $3 : $2}'
  } | grep -E '/debian/?$' | head -n 1
)
[ -n "$mirror" ] || { echo "no Debian mirror in this machine's apt sources" >&2; exit 1; }
echo "$mirror"
