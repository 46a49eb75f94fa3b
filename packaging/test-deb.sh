#!/usr/bin/env bash
# Builds the Debian packages from the "package" preset in a scratch tree,
# and once more in another, and checks that the two builds give the same
# bytes; checks their metadata, contents and time stamps, the sections of
# the stripped programs and lintian; unpacks them into a scratch root and
# runs the installed program there on the bundled example, without a
# terminal.
# Usage: test-deb.sh SOURCE_DIR VERSION LIBRARY_VERSION
#   VERSION          the packages' (the project's)
#   LIBRARY_VERSION  the shared library's, in its file name
set -euo pipefail

source_dir=$1
version=$2
library_version=$3
# shellcheck source=tests/support/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tests/support/checks.sh"

cd "$source_dir"
commit_time=$(git log -1 --format=%ct)
# The test frameworks are kept out of reach: the packages need neither. The
# time stamps come from the commit, not from the environment.
package() {  # package BUILD_DIR OUT_DIR
  step "configure-$1" cmake --preset package -B "$scratch/$1" \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  step "build-$1" cmake --build "$scratch/$1"
  (unset SOURCE_DATE_EPOCH && step "cpack-$1" cpack --config "$scratch/$1/CPackConfig.cmake" \
    -B "$scratch/$2")
}
package build out
package again again-out

# What a plain install puts where: the program and the converter with their
# manuals, the library, its headers and its CMake and pkg-config files.
step install cmake --install "$scratch/build" --prefix "$scratch/staged"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib=lib/$multiarch
check "installed files" "$(cd "$scratch/staged" && find . -type f | sort | tr '\n' ' ')" \
  "./bin/powerfit ./bin/real6conv ./include/real6/real6.h ./include/real6/real6.hpp ./include/real6/version.h ./lib/python3/dist-packages/real6/__init__.py ./lib/python3/dist-packages/real6/_library.py ./lib/python3/dist-packages/real6/_location.py ./lib/python3/dist-packages/real6/_scalar.py ./$lib/cmake/Real6/Real6Config.cmake ./$lib/cmake/Real6/Real6ConfigVersion.cmake ./$lib/cmake/Real6/Real6Targets-release.cmake ./$lib/cmake/Real6/Real6Targets.cmake ./$lib/libreal6.a ./$lib/libreal6.so.$library_version ./$lib/pkgconfig/real6.pc ./share/doc/libreal6-1/changelog.gz ./share/doc/libreal6-1/copyright ./share/doc/libreal6-dev/changelog.gz ./share/doc/libreal6-dev/copyright ./share/doc/powerfit/changelog.gz ./share/doc/powerfit/copyright ./share/doc/python3-real6/README.md ./share/doc/python3-real6/changelog.gz ./share/doc/python3-real6/copyright ./share/man/man1/powerfit.1.gz ./share/man/man1/real6conv.1.gz "

# The installed libraries hold and export only the interface's names, and
# nothing of them reaches a stop of the core.
if bash tests/real6-symbols.sh nm c++filt "$scratch/staged" >"$scratch/symbols.log" 2>&1; then
  check "library symbols" "ok" "ok"
else
  check "library symbols" "$(cat "$scratch/symbols.log")" "ok"
fi

arch=$(dpkg --print-architecture)
deb="$scratch/out/powerfit_${version}_${arch}.deb"
runtime="$scratch/out/libreal6-1_${version}_${arch}.deb"
dev="$scratch/out/libreal6-dev_${version}_${arch}.deb"
python="$scratch/out/python3-real6_${version}_${arch}.deb"
check "package files" "$(ls "$scratch/out"/*.deb | tr '\n' ' ')" "$runtime $dev $deb $python "
[[ -f $deb && -f $runtime && -f $dev && -f $python ]] || exit 1

field() { dpkg-deb -f "$deb" "$1"; }
check "Package" "$(field Package)" "powerfit"
check "Version" "$(field Version)" "$version"
check "Architecture" "$(field Architecture)" "$arch"
check "Maintainer" "$(field Maintainer)" "powerfit developers <powerfit@example.org>"
check "Section" "$(field Section)" "science"
description=$(field Description)
check "summary line" "$(head -n 1 <<<"$description")" \
  "power-law least-squares fit of twelve points"
check "extended description" "$(sed -n '2p' <<<"$description" | cut -c1-9)" " powerfit"

# Every library a binary needs must be covered by a computed, versioned
# dependency of its package; a hand-written list would carry no versions.
check_dependencies() {  # check_dependencies PACKAGE_FILE BINARY
  local depends library package covered
  depends=$(dpkg-deb -f "$1" Depends)
  mapfile -t needed < <(objdump -p "$2" | awk '$1 == "NEEDED" {print $2}')
  for library in "${needed[@]}"; do
    mapfile -t owners < <(dpkg -S "*/$library" 2>/dev/null | sed 's/: \/.*//' | tr ',' '\n' |
      sed 's/^ *//; s/:.*//' | sort -u)
    covered=no
    for package in "${owners[@]}"; do
      [[ ", $depends" == *", $package (>= "[0-9]* ]] && covered=yes
    done
    check "versioned dependency of $(basename "$2") on $library (from ${owners[*]:-no package})" \
      "$covered" "yes"
  done
  check "libraries needed by $(basename "$2")" "$((${#needed[@]} > 0))" "1"
}
if grep -qx 'POWERFIT_LINKED_STATIC_PIE:INTERNAL=ON' "$scratch/build/CMakeCache.txt"; then
  # Static PIEs: no dynamic loader, no shared library, nothing to depend on.
  for program in powerfit real6conv; do
    headers=$(objdump -p "$scratch/staged/bin/$program")
    check "$program: program interpreter" "$(awk '$1 == "INTERP"' <<<"$headers")" ""
    check "$program: libraries needed" "$(awk '$1 == "NEEDED" {print $2}' <<<"$headers")" ""
  done
  check "Depends" "$(field Depends)" ""
else
  check_dependencies "$deb" "$scratch/staged/bin/powerfit"
  check_dependencies "$deb" "$scratch/staged/bin/real6conv"
fi
check_dependencies "$runtime" "$scratch/staged/$lib/libreal6.so.$library_version"

contents() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort | tr '\n' ' '; }
check "package contents" "$(contents "$deb")" \
  "-rw-r--r-- root/root ./usr/share/doc/powerfit/changelog.gz -rw-r--r-- root/root ./usr/share/doc/powerfit/copyright -rw-r--r-- root/root ./usr/share/man/man1/powerfit.1.gz -rw-r--r-- root/root ./usr/share/man/man1/real6conv.1.gz -rwxr-xr-x root/root ./usr/bin/powerfit -rwxr-xr-x root/root ./usr/bin/real6conv "

# The library's packages: the runtime one named after the soname, with its
# shlibs and symbols files and the loader's trigger; the -dev one on the
# exact same version of it.
check "runtime Package" "$(dpkg-deb -f "$runtime" Package)" "libreal6-1"
check "runtime Section" "$(dpkg-deb -f "$runtime" Section)" "libs"
check "runtime contents" "$(contents "$runtime")" \
  "-rw-r--r-- root/root ./usr/$lib/libreal6.so.$library_version -rw-r--r-- root/root ./usr/share/doc/libreal6-1/changelog.gz -rw-r--r-- root/root ./usr/share/doc/libreal6-1/copyright -rw-r--r-- root/root ./usr/share/lintian/overrides/libreal6-1 lrwxrwxrwx root/root ./usr/$lib/libreal6.so.1 "
control="$scratch/control"
dpkg-deb -e "$runtime" "$control"
check "shlibs" "$(cat "$control/shlibs")" "libreal6 1 libreal6-1 (>= $version)"
# The symbols file lists every name with the version that brought it, by
# its version node; how dpkg-shlibdeps reads it is checked below.
check "symbols: first line" "$(head -n 1 "$control/symbols")" "libreal6.so.1 libreal6-1 #MINVER#"
check "symbols: names whose version is not their node's" \
  "$(awk 'NR > 1 && !($1 ~ /@REAL6_1$/ && $2 == "1.0.0") && !($1 ~ /@REAL6_1\.1$/ && $2 == "1.1.0")' \
    "$control/symbols")" ""
check "symbols: the exported names" \
  "$(awk 'NR > 1 && $1 !~ /^REAL6_/ {print $1}' "$control/symbols" | LC_ALL=C sort)" \
  "$(nm -D -P --defined-only "$scratch/staged/$lib/libreal6.so.$library_version" |
    awk '$2 != "A" {sub(/@@/, "@", $1); print $1}' | LC_ALL=C sort)"
check "trigger" "$(cat "$control/triggers")" "activate-noawait ldconfig"
check "dev Depends" "$(dpkg-deb -f "$dev" Depends)" "libreal6-1 (= $version)"
check "dev Section" "$(dpkg-deb -f "$dev" Section)" "libdevel"
check "dev contents" "$(contents "$dev" | tr ' ' '\n' | grep '^\./' | tr '\n' ' ')" \
  "./usr/include/real6/real6.h ./usr/include/real6/real6.hpp ./usr/include/real6/version.h ./usr/$lib/cmake/Real6/Real6Config.cmake ./usr/$lib/cmake/Real6/Real6ConfigVersion.cmake ./usr/$lib/cmake/Real6/Real6Targets-release.cmake ./usr/$lib/cmake/Real6/Real6Targets.cmake ./usr/$lib/libreal6.a ./usr/$lib/pkgconfig/real6.pc ./usr/share/doc/libreal6-dev/changelog.gz ./usr/share/doc/libreal6-dev/copyright ./usr/$lib/libreal6.so "

# The Python package: pure Python over the shared library of the same
# version, with the path to it for this architecture written beside it,
# byte-compiled on install and cleaned before removal as Debian's are.
check "python Package" "$(dpkg-deb -f "$python" Package)" "python3-real6"
check "python Section" "$(dpkg-deb -f "$python" Section)" "python"
check "python Depends" "$(dpkg-deb -f "$python" Depends)" \
  "libreal6-1 (= $version), python3-numpy, python3:any"
check "python contents" "$(contents "$python")" \
  "-rw-r--r-- root/root ./usr/lib/python3/dist-packages/real6/__init__.py -rw-r--r-- root/root ./usr/lib/python3/dist-packages/real6/_library.py -rw-r--r-- root/root ./usr/lib/python3/dist-packages/real6/_location.py -rw-r--r-- root/root ./usr/lib/python3/dist-packages/real6/_scalar.py -rw-r--r-- root/root ./usr/share/doc/python3-real6/README.md -rw-r--r-- root/root ./usr/share/doc/python3-real6/changelog.gz -rw-r--r-- root/root ./usr/share/doc/python3-real6/copyright "
python_control="$scratch/python-control"
dpkg-deb -e "$python" "$python_control"
check "python maintainer scripts" "$(cd "$python_control" && ls -l postinst prerm | awk '{print $1, $9}' | tr '\n' ' ')" \
  "-rwxr-xr-x postinst -rwxr-xr-x prerm "
check "python library path" \
  "$(dpkg-deb --fsys-tarfile "$python" | tar -xO ./usr/lib/python3/dist-packages/real6/_location.py | sed -n 's/^LIBRARY = //p')" \
  "\"../../../$multiarch/libreal6.so.1\""

# Reproducible: the second build gives the same bytes, and every file and
# archive member carries the commit's time.
for package_file in "$deb" "$runtime" "$dev" "$python"; do
  name=$(basename "$package_file")
  check "$name: a second build gives the same bytes" \
    "$(cmp "$package_file" "$scratch/again-out/$name" 2>&1 && echo same)" "same"
  check "$name: time stamps of the files" \
    "$(dpkg-deb --fsys-tarfile "$package_file" | TZ=UTC tar -tv | awk '{print $4, $5}' | sort -u)" \
    "$(date -u -d "@$commit_time" '+%Y-%m-%d %H:%M')"
  check "$name: time stamps of the archive members" \
    "$(TZ=UTC ar tv "$package_file" | awk '{print $4, $5, $6, $7}' | sort -u)" \
    "$(date -u -d "@$commit_time" '+%b %-d %H:%M %Y')"
done

# The stripped programs keep no section that nothing reads.
programs_root="$scratch/programs"
dpkg-deb -x "$deb" "$programs_root"
for program in powerfit real6conv; do
  sections=$(readelf -SW "$programs_root/usr/bin/$program" |
    sed -n 's/^ *\[ *[0-9]*\] \([^ ]*\).*/\1/p')
  for needless in .comment .symtab .strtab .gnu_debuglink .debug_info; do
    check "$program: no section $needless" "$(grep -cx -- "$needless" <<<"$sections" || true)" "0"
  done
done

# lintian on all four. Left out: lintian taking a static PIE (a
# position-independent file that needs no library) for a shared library.
if command -v lintian >/dev/null; then
  suppressed=shared-library-lacks-prerequisites
  if lintian --fail-on error,warning --suppress-tags "$suppressed" \
    "$deb" "$runtime" "$dev" "$python" >"$scratch/lintian.log" 2>&1; then
    check "lintian" "$(grep -v 'root privileges' "$scratch/lintian.log")" ""
  else
    check "lintian" "$(cat "$scratch/lintian.log")" ""
  fi
else
  echo "skipped: lintian (not installed)"
fi

root="$scratch/root"
dpkg-deb -x "$deb" "$root"

# A new version needs its changelog entry.
check "changelog version" \
  "$(dpkg-parsechangelog -l "$root/usr/share/doc/powerfit/changelog.gz" -S Version)" "$version"

page="$root/usr/share/man/man1/powerfit.1.gz"
rendered=$(env -i PATH=/usr/bin:/bin LC_ALL=C MANWIDTH=80 \
  man --warnings=w -l -P cat "$page" 2>"$scratch/man.err")
check "manual page warnings" "$(cat "$scratch/man.err")" ""
check "manual page version" "$(tail -n 1 <<<"$rendered" | awk '{print $1, $2}')" \
  "powerfit $version"

# The installed program on the example, in a new session with no terminal.
run="$scratch/run"
mkdir "$run"
cp examples/IN.txt "$run/"
status=0
(cd "$run" && setsid -w "$root/usr/bin/powerfit" </dev/null >"$scratch/stdout" 2>"$scratch/screen") ||
  status=$?
check "exit status" "$status" "0"
check "failure message" "$(cat "$scratch/stdout")" ""
for name in OUT.txt WORK.txt; do
  check "$name written" "$([[ -f $run/$name ]] && echo yes || echo no)" "yes"
done
check "OUT.txt" "$(od -An -c "$run/OUT.txt" 2>/dev/null | tr -s ' \n' ' ')" \
  "$(printf '2\r\n 3.9574906605E+01  1.9987214496E+01 -1.0113424726E+02\r\n 1.9987214496E+01 12 -5.3150333196E+01' |
    od -An -c | tr -s ' \n' ' ')"
check "WORK.txt" "$(od -An -c "$run/WORK.txt" 2>/dev/null | tr -s ' \n' ' ')" \
  "$(printf ' 2.0061475171E+00\r\n 1.0877527051E+00\r\n' | od -An -c | tr -s ' \n' ' ')"
check "coefficients and error on the screen" \
  "$(grep -a -E '^(a|b|e)=' "$scratch/screen" | tr -d '\r' | tr '\n' '|')" \
  "a=  2.968|b=  2.006|e= 9.4401903341E-01|"

# The converter installed beside the program.
check "installed converter" "$("$root/usr/bin/real6conv" 840000000040)" "$(printf '840000000040\t12\t12')"
page="$root/usr/share/man/man1/real6conv.1.gz"
env -i PATH=/usr/bin:/bin LC_ALL=C MANWIDTH=80 man --warnings=w -l -P cat "$page" \
  >/dev/null 2>"$scratch/man.err"
check "converter manual page warnings" "$(cat "$scratch/man.err")" ""

# The library's packages unpacked into their own root, and a project of
# someone else's built against them, and a script using the Python package.
library_root="$scratch/library-root"
dpkg-deb -x "$runtime" "$library_root"
dpkg-deb -x "$dev" "$library_root"
dpkg-deb -x "$python" "$library_root"
# The dependency that dpkg-shlibdeps gives a program on the library: the
# version that brought the newest name it uses, from the runtime package's
# symbols file.
runtime_root="$scratch/runtime-root"
dpkg-deb -R "$runtime" "$runtime_root"
shlibdeps_of() {  # shlibdeps_of NAME C_SOURCE
  mkdir -p "$scratch/$1/debian"
  touch "$scratch/$1/debian/control"  # dpkg-shlibdeps wants one, and reads nothing of it here
  cc -std=c99 -I"$library_root/usr/include" -o "$scratch/$1/$1" -x c - \
    -L"$library_root/usr/$lib" -lreal6 <<<"#include <real6/real6.h>
$2"
  (cd "$scratch/$1" && dpkg-shlibdeps -O -S"$runtime_root" -l"$runtime_root/usr/$lib" "$1" \
    2>"$scratch/$1/shlibdeps.err") | tr ',' '\n' | sed -n 's/^ *\(libreal6-1.*\)/\1/p'
  grep -v "should already be installed in their package's directory" "$scratch/$1/shlibdeps.err" >&2 ||
    true
}
check "dependency of a program using the names of 1.0" "$(shlibdeps_of uses-1.0 '
int main(void) { real6_t x; real6_from_int(2, &x); return real6_sqrt(&x, &x); }')" \
  "libreal6-1 (>= 1.0.0)"
check "dependency of a program using a bulk form of 1.1" "$(shlibdeps_of uses-1.1 '
int main(void) { double d = 2; real6_t x; return (int)real6_from_doubles(&d, 1, &x, 0, 6, NULL); }')" \
  "libreal6-1 (>= 1.1.0)"

if bash tests/real6-consumer.sh "$source_dir" "$library_root/usr" >"$scratch/consumer.log" 2>&1; then
  check "consumer project and Python script against the packages" "ok" "ok"
else
  check "consumer project and Python script against the packages" "$(cat "$scratch/consumer.log")" "ok"
fi

finish package
