#!/usr/bin/env bash
# Builds the Debian package of the build folder $1 and runs lintian on it: it
# must pass without an error or a warning. Packing the program and reading the
# package again take minutes on a busy machine, hence a test of their own.
set -euo pipefail
build=$(cd "$1" && pwd)
have() { command -v "$1" >/dev/null 2>&1; }
if ! have lintian || ! have dpkg-shlibdeps; then
  echo "skipped lintian on the package: no lintian or dpkg-shlibdeps"
  exit 0
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && cpack -G DEB -B "$tmp/package" --config "$build/CPackConfig.cmake" >/dev/null)
findings=$(lintian "$tmp"/package/kelo-verozo_*.deb | grep -E '^[EW]: ' || true)
if [ -n "$findings" ]; then
  echo "FAIL: lintian: $findings" >&2
  exit 1
fi
echo "package checked"
