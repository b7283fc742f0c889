#!/usr/bin/env bash
# Checks the release workflow and the wheel matrix it builds, as far as this machine can:
# 1. .github/workflows/*.yml against GitHub's workflow schema, with a timeout on every job
#    (check-jsonschema and its built-in schemas, which need no network);
# 2. zizmor's audits of the workflows (offline: the ones that need GitHub's API are left out),
#    with the policy in .github/zizmor.yml;
# 3. cibuildwheel --print-build-identifiers for Linux, macOS and Windows from pyproject.toml's
#    [tool.cibuildwheel], each of which must list every interpreter the project supports for each
#    of the platform's architectures: what the workflow's runners will build and test.
#   tools/workflow_lint.sh PYTHON      the interpreter that makes the tools' venv (build/venv-lint)
# The versions are pinned: cibuildwheel's is the one the workflow installs.
set -eu
cd "$(dirname "$0")/.."
py=$1
venv=build/venv-lint
wanted="check-jsonschema==0.40.0 zizmor==1.34.0 cibuildwheel==4.4.0"
if [ ! -e "$venv/.ready" ] || [ "$(cat "$venv/.ready")" != "$wanted" ]; then
  rm -rf "$venv"
  "$py" -m venv "$venv"
  # shellcheck disable=SC2086  # the list of packages
  "$venv/bin/python" -m pip --disable-pip-version-check -q install --only-binary=zizmor $wanted
  echo "$wanted" >"$venv/.ready"
fi
grep -q "cibuildwheel==${wanted##*cibuildwheel==}" .github/workflows/release.yml ||
  { echo "the release workflow does not install cibuildwheel==${wanted##*cibuildwheel==}" >&2; exit 1; }
failed=0
workflows=(.github/workflows/*.yml)
echo "=== workflow schema: ${workflows[*]}"
"$venv/bin/check-jsonschema" --builtin-schema vendor.github-workflows "${workflows[@]}" || failed=1
"$venv/bin/check-jsonschema" --builtin-schema custom.github-workflows-require-timeout "${workflows[@]}" || failed=1
echo "=== zizmor"
"$venv/bin/zizmor" --offline --no-progress --config .github/zizmor.yml "${workflows[@]}" || failed=1
interpreters="cp312 cp313 cp314 cp314t cp315"
for platform in linux macos windows; do
  case "$platform" in
    linux) tags="manylinux_x86_64 manylinux_aarch64 musllinux_x86_64 musllinux_aarch64" ;;
    macos) tags="macosx_x86_64 macosx_arm64" ;;
    windows) tags="win_amd64 win_arm64" ;;
  esac
  listed=$("$venv/bin/cibuildwheel" --print-build-identifiers --platform "$platform") || { failed=1; continue; }
  echo "=== cibuildwheel builds for $platform: $(echo $listed)"
  for interpreter in $interpreters; do
    for tag in $tags; do
      grep -qx "$interpreter-$tag" <<<"$listed" || { echo "missing: $interpreter-$tag" >&2; failed=1; }
    done
  done
  extra=$(grep -vxE "($(echo $interpreters | tr ' ' '|'))-($(echo $tags | tr ' ' '|'))" <<<"$listed" || true)
  [ -z "$extra" ] || { echo "not meant to be built: $(echo $extra)" >&2; failed=1; }
done
exit "$failed"
