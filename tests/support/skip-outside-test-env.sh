#!/usr/bin/env sh
# The shell side of TestEnvSkip.h for tests ctest runs as commands (registered with SKIP_RETURN_CODE 77):
# prints why the test cannot run and exits 77 (skipped), or 1 (failed) inside scripts/test-env, where
# scripts/install-deps put every tool.
# Usage: skip-outside-test-env.sh REASON
echo "$1" >&2
[ "${ORVANE_TEST_ENV:-}" = "1" ] && exit 1
exit 77
