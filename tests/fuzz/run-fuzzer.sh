#!/usr/bin/env bash
# Builds one parser fuzzer with clang-14 (libFuzzer, AddressSanitizer, UBSan) and runs it for a fixed
# time on a copy of its seed corpus (corpus/NAME). The main build uses g++, hence a compiler of its own.
# Usage: tests/fuzz/run-fuzzer.sh NAME BUILD_DIR SECONDS
#   NAME  dns_parser (the DNS packet code, no Qt) or ordered_json (the JSON reader and writer, on Qt Core)
# Exit: 0 no finding, 1 a crash or failed check (the input is left in BUILD_DIR), 77 no clang-14 or Qt
# Core headers (1 inside scripts/test-env).
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: $0 NAME BUILD_DIR SECONDS" >&2; exit 2; }
name=$1
build_dir=$2
seconds=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
app="$here/../../app"
skip="$here/../support/skip-outside-test-env.sh"

cxx=${FUZZ_CXX:-clang++-14}
if ! command -v "$cxx" >/dev/null; then
    exec "$skip" "run-fuzzer: $cxx not found (install clang-14 libclang-rt-14-dev)"
fi

case $name in
dns_parser)
    sources=("$app"/services/mdns/wire/*.cpp)
    flags=(-I"$app/services/mdns/wire")
    ;;
ordered_json)
    sources=("$app/services/json/OrderedJson.cpp" "$app/services/json/OrderedJsonParse.cpp"
        "$app/services/NumberText.cpp")
    if ! qt=$(pkg-config --cflags --libs Qt6Core 2>/dev/null); then
        exec "$skip" "run-fuzzer: pkg-config finds no Qt6Core"
    fi
    read -r -a flags <<<"-fPIC -I$app $qt"
    ;;
*)
    echo "run-fuzzer: unknown fuzzer $name" >&2
    exit 2
    ;;
esac

mkdir -p "$build_dir/corpus" "$build_dir/artifacts"
"$cxx" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    "${sources[@]}" "$here/fuzz_$name.cpp" "${flags[@]}" -o "$build_dir/fuzz_$name"

# New inputs go to the first folder; the committed seeds are only read.
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$build_dir/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build_dir/artifacts/" "$build_dir/corpus" "$here/corpus/$name"
