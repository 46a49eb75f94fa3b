#!/usr/bin/env bash
# Builds the Debian package from the "package" preset in a scratch tree,
# checks its metadata and contents, unpacks it into a scratch root and runs
# the installed program there on the bundled example, without a terminal.
# Usage: test-deb.sh SOURCE_DIR VERSION
set -euo pipefail

source_dir=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
check() {  # check WHAT ACTUAL EXPECTED
  if [[ $2 == "$3" ]]; then
    echo "ok: $1"
  else
    printf 'FAIL: %s\n  got:      %q\n  expected: %q\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}
# Runs a build step quietly, showing its log only when it fails.
step() {  # step NAME COMMAND...
  local log="$scratch/$1.log"
  shift
  if ! "$@" >"$log" 2>&1; then
    cat "$log"
    echo "FAIL: $*"
    exit 1
  fi
}

cd "$source_dir"
# The test frameworks are kept out of reach: the package needs neither.
step configure cmake --preset package -B "$scratch/build" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
step build cmake --build "$scratch/build"
step cpack cpack --config "$scratch/build/CPackConfig.cmake" -B "$scratch/out"

# What a plain install puts where: the program and its manual, nothing else.
step install cmake --install "$scratch/build" --prefix "$scratch/staged"
check "installed files" "$(cd "$scratch/staged" && find . -type f | sort | tr '\n' ' ')" \
  "./bin/powerfit ./share/doc/powerfit/changelog.gz ./share/doc/powerfit/copyright ./share/man/man1/powerfit.1.gz "

arch=$(dpkg --print-architecture)
deb="$scratch/out/powerfit_${version}_${arch}.deb"
check "package file" "$(ls "$scratch/out"/*.deb)" "$deb"
[[ -f $deb ]] || exit 1

field() { dpkg-deb -f "$deb" "$1"; }
check "Package" "$(field Package)" "powerfit"
check "Version" "$(field Version)" "$version"
check "Architecture" "$(field Architecture)" "$arch"
check "Maintainer" "$(field Maintainer)" "powerfit developers <powerfit@localhost>"
check "Section" "$(field Section)" "science"
description=$(field Description)
check "summary line" "$(head -n 1 <<<"$description")" \
  "power-law least-squares fit of twelve points"
check "extended description" "$(sed -n '2p' <<<"$description" | cut -c1-9)" " powerfit"

depends=$(field Depends)
headers=$(objdump -p "$scratch/staged/bin/powerfit")
mapfile -t needed < <(awk '$1 == "NEEDED" {print $2}' <<<"$headers")
if grep -qx 'POWERFIT_LINKED_STATIC_PIE:INTERNAL=ON' "$scratch/build/CMakeCache.txt"; then
  # A static PIE: no dynamic loader, no shared library, nothing to depend on.
  check "program interpreter" "$(awk '$1 == "INTERP"' <<<"$headers")" ""
  check "libraries needed" "${needed[*]}" ""
  check "Depends" "$depends" ""
else
  # Every library the binary needs must be covered by a computed, versioned
  # dependency; a hand-written list would carry no versions.
  for library in "${needed[@]}"; do
    mapfile -t owners < <(dpkg -S "*/$library" 2>/dev/null | sed 's/: \/.*//' | tr ',' '\n' |
      sed 's/^ *//; s/:.*//' | sort -u)
    covered=no
    for package in "${owners[@]}"; do
      [[ ", $depends" == *", $package (>= "[0-9]* ]] && covered=yes
    done
    check "versioned dependency for $library (from ${owners[*]:-no package})" "$covered" "yes"
  done
  check "libraries needed" "$((${#needed[@]} > 0))" "1"
fi

check "package contents" \
  "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort | tr '\n' ' ')" \
  "-rw-r--r-- root/root ./usr/share/doc/powerfit/changelog.gz -rw-r--r-- root/root ./usr/share/doc/powerfit/copyright -rw-r--r-- root/root ./usr/share/man/man1/powerfit.1.gz -rwxr-xr-x root/root ./usr/bin/powerfit "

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

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all package checks passed"
