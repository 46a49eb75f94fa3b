#!/usr/bin/env bash
# Builds the consumer project examples/real6-consumer against an installed
# real6 library, through its CMake package and through pkg-config, and runs
# what it built.
# Usage: real6-consumer.sh SOURCE_DIR PREFIX [BUILD_DIR]
#   PREFIX     where the library is installed (its usr/ for a package root)
#   BUILD_DIR  a build tree to install into PREFIX first
set -euo pipefail

source_dir=$1
prefix=$2
build_dir=${3:-}
# shellcheck source=tests/support/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/support/checks.sh"

if [[ -n $build_dir ]]; then
  step install cmake --install "$build_dir" --prefix "$prefix"
fi
libdir=$(dirname "$(find "$prefix" -name libreal6.so.1 -print -quit)")
check "soname link" "$(readlink "$libdir/libreal6.so.1")" "libreal6.so.1.0.0"
check "development link" "$(readlink "$libdir/libreal6.so")" "libreal6.so.1"
check "soname" "$(objdump -p "$libdir/libreal6.so.1.0.0" | awk '$1 == "SONAME" {print $2}')" \
  "libreal6.so.1"
check "headers" "$(cd "$prefix/include/real6" && ls | tr '\n' ' ')" "real6.h real6.hpp version.h "

# The CMake package: the C++ program on the shared library, the C one on
# the static archive.
step configure cmake -S "$source_dir/examples/real6-consumer" -B "$scratch/build" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release
step build cmake --build "$scratch/build"
needed=$(objdump -p "$scratch/build/consumer" | awk '$1 == "NEEDED" {print $2}' | grep real6 || true)
check "C++ consumer needs the shared library" "$needed" "libreal6.so.1"
needed=$(objdump -p "$scratch/build/consumer_c" | awk '$1 == "NEEDED" {print $2}' | grep real6 || true)
check "C consumer has the archive linked in" "$needed" ""
check "C++ consumer output" \
  "$(LD_LIBRARY_PATH=$libdir "$scratch/build/consumer" 12 0.1 -4 | tr '\n' ' ')" \
  " 1.2000000000E+01|12|3.46410161514  1.0000000000E-01|0.10000000000002274|0.316227766017 -4.0000000000E+00|-4|invalid operation "
status=0
LD_LIBRARY_PATH=$libdir "$scratch/build/consumer" 1e39 2>"$scratch/err" || status=$?
check "C++ consumer failure" "$status $(cat "$scratch/err")" "1 1e39: overflow"
check "C consumer output" "$("$scratch/build/consumer_c" 1 12 0.1 | tr '\n' ' ')" \
  "810000000000 840000000040 7DCDCCCCCC4C "

# pkg-config, from wherever the tree was installed.
pc_dir=$libdir/pkgconfig
check "pkg-config version" "$(PKG_CONFIG_PATH=$pc_dir pkg-config --modversion real6)" "1.0.0"
read -r -a flags <<<"$(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs real6)"
step pkg-config-build cc -std=c99 -o "$scratch/pc_consumer" \
  "$source_dir/examples/real6-consumer/main.c" "${flags[@]}"
check "pkg-config consumer output" "$(LD_LIBRARY_PATH=$libdir "$scratch/pc_consumer" -1.5)" \
  "8100000000C0"

finish consumer
