#!/usr/bin/env bash
# Builds the consumer project examples/real6-consumer against an installed
# real6 library, through its CMake package and through pkg-config, and runs
# what it built; then runs a script on the Python package installed with it.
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
# The version the installed header gives programs: the file name's and
# pkg-config's must be the same.
version=$(sed -n 's/^#define REAL6_VERSION_STRING "\(.*\)"$/\1/p' "$prefix/include/real6/version.h")
check "soname link" "$(readlink "$libdir/libreal6.so.1")" "libreal6.so.$version"
check "development link" "$(readlink "$libdir/libreal6.so")" "libreal6.so.1"
check "soname" "$(objdump -p "$libdir/libreal6.so.$version" | awk '$1 == "SONAME" {print $2}')" \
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
check "pkg-config version" "$(PKG_CONFIG_PATH=$pc_dir pkg-config --modversion real6)" "$version"
read -r -a flags <<<"$(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs real6)"
step pkg-config-build cc -std=c99 -o "$scratch/pc_consumer" \
  "$source_dir/examples/real6-consumer/main.c" "${flags[@]}"
check "pkg-config consumer output" "$(LD_LIBRARY_PATH=$libdir "$scratch/pc_consumer" -1.5)" \
  "8100000000C0"

# The Python package installed beside the library, used by a script of
# someone else's with only the prefix's Python directory on its path: it
# must load the prefix's library, not one on the loader's path.
python=${POWERFIT_PACKAGE_PYTHON:-/usr/bin/python3}
package_dir=$(find "$prefix" -path '*/dist-packages/real6/__init__.py' -printf '%h\n' -quit)
check "Python package installed" "$([[ -n $package_dir ]] && echo yes)" "yes"
if [[ -z $package_dir ]]; then
  :
elif ! "$python" -c 'import numpy' 2>/dev/null; then
  echo "skipped: the Python package ($python has no numpy)"
else
  cat >"$scratch/use_real6.py" <<'PYTHON'
import os
import sys
import warnings

import real6

prefix, scratch = sys.argv[1:3]
print(os.path.realpath(real6.__file__).startswith(os.path.realpath(prefix) + os.sep))
print(real6.library_path())
print(real6.to_float64(bytes.fromhex("7FABAAAAAA2A840000000040")).tolist())
print(real6.to_text(real6.from_float64([0.1, -4]) + real6.from_text(["1e38"]), "sci:9"))
print(real6.Real6(1) / 3, real6.Real6(2).sqrt(), real6.Real6("0.1").to_fraction())
path = os.path.join(scratch, "records.dat")
with open(path, "wb") as f:
    f.write(b"\xaa\x81\x00\x00\x00\x00\x00\xbb" * 2 + b"\x82\x00")
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    table = real6.read_records(path, 8, {"x": 1})
print(table["x"].tolist(), [str(w.message).split(": ", 1)[1] for w in caught])
PYTHON
  output=$(cd "$scratch" && env -i PATH=/usr/bin:/bin PYTHONDONTWRITEBYTECODE=1 \
    PYTHONPATH="$(dirname "$package_dir")" "$python" "$scratch/use_real6.py" "$prefix" "$scratch" 2>&1)
  check "Python package from the prefix" "$output" "True
$(realpath "$libdir/libreal6.so.$version")
[0.3333333333334849, 12.0]
['1.00E-01', '-4.00E+00', '1.00E+38']
0.3333333333335 1.414213562373 879609302221/8796093022208
[1.0, 1.0] ['ends inside record 2 (2 of its 8 bytes); the 2 whole records are read']"
fi

finish consumer
