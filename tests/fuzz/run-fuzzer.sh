#!/usr/bin/env bash
# Builds the DNS parser fuzzer with clang-14 (libFuzzer, AddressSanitizer, UBSan) and runs it for
# a fixed time on a copy of the seed corpus. The main build uses g++, hence a compiler of its own.
# Usage: tests/fuzz/run-fuzzer.sh BUILD_DIR SECONDS
# Exit: 0 no finding, 1 a crash or failed check (the input is left in BUILD_DIR), 77 no clang-14
# (1 inside scripts/test-env).
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR SECONDS" >&2; exit 2; }
build_dir=$1
seconds=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
wire="$here/../../app/services/mdns/wire"

cxx=${FUZZ_CXX:-clang++-14}
if ! command -v "$cxx" >/dev/null; then
    exec "$here/../support/skip-outside-test-env.sh" "run-fuzzer: $cxx not found (install clang-14 libclang-rt-14-dev)"
fi

mkdir -p "$build_dir/corpus" "$build_dir/artifacts"
"$cxx" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I"$wire" "$wire"/*.cpp "$here/fuzz_dns_parser.cpp" -o "$build_dir/fuzz_dns_parser"

# New inputs go to the first folder; the committed seeds are only read.
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$build_dir/fuzz_dns_parser" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build_dir/artifacts/" "$build_dir/corpus" "$here/corpus"
