#!/usr/bin/env bash
# Builds the program and the tests with AddressSanitizer and UBSan in a build
# folder of their own (build-asan) and runs the suite there as scripts/test.sh
# does. A finding stops the process it is met in, so the test fails with the
# report in its output. Arguments go to ctest, e.g. `-R '^pixelmap'` for a
# part of the suite.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-asan}
# The benchmarks are left out: nothing runs them here.
CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S . -B "$BUILD" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELO_SANITIZE=ON -DKELO_BENCH=OFF
cmake --build "$BUILD" -j "$(nproc)"
# Leaks are not looked for: the program and the test processes leave on
# purpose without destroying what threads still running may use. An
# allocation too large for the checked allocator fails as it would without
# it (the cases that run out of memory on purpose expect std::bad_alloc).
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:print_summary=1:detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export XDG_RUNTIME_DIR=$(mktemp -d)
export HOME=$(mktemp -d)
export KELO_REQUIRE_NETNS=1
# The checked programs run some times slower; the timeout is doubled.
exec unshare -rn sh -c 'ip link set lo up && exec xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$0" --output-on-failure -j "$(nproc)" --timeout 600 "$@"' "$BUILD" "$@"
