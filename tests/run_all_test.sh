#!/usr/bin/env bash
# The test command's own handling, in dry runs that build and run nothing:
# the steps named and left out, POWERFIT_JOBS in every build and ctest line,
# a step whose tool is missing, the packages it would install (as root,
# through sudo, or neither), and the README's lists of steps against its own.
# The tools are stand-ins on a PATH of their own, so the machine's packages
# do not matter; a stand-in that is called leaves a mark.
# Usage: run_all_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
# shellcheck source=tests/support/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/support/checks.sh"
cd "$source_dir"

bin=$scratch/bin
mkdir "$bin"
for tool in bash env nproc awk grep cut tr sort find dirname basename cat; do
  ln -s "$(command -v "$tool")" "$bin/$tool"
done
stand_in() {  # stand_in NAME...
  local name
  for name in "$@"; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 1\n' "$name" "$scratch" >"$bin/$name"
    chmod +x "$bin/$name"
  done
}
stand_in cmake ctest ninja g++ clang++ clang-format strace tmux man python3 pkg-config dpkg-deb \
  lintian valgrind unshare setsid dpkg node npm chromium sudo
# dpkg-query lists as installed the packages in the file "installed".
printf '#!/bin/sh\nwhile read -r p; do echo "installed $p, "; done <"%s/installed"\n' "$scratch" \
  >"$bin/dpkg-query"
chmod +x "$bin/dpkg-query"
.ci/packages >"$scratch/installed"

out=$scratch/out
wrap=()  # a namespace to run in
# Runs a dry run; its output is in $out, its status is echoed.
run_all_with() {  # run_all_with [VAR=VALUE...] -- ARG...
  local settings=() status=0
  while [[ $1 != -- ]]; do settings+=("$1"); shift; done
  shift
  "${wrap[@]}" env -i PATH="$bin" HOME="$scratch" "${settings[@]}" tests/run-all --dry-run "$@" \
    >"$out" 2>&1 || status=$?
  echo "$status"
}
last() { tail -n 1 "$out"; }
lines() { grep -E "$1" "$out" || true; }

# The lists: --list, the README's table of steps, and its Steps column.
mapfile -t steps < <(tests/run-all --list | awk '{print $1}')
readme_steps=$(awk '/^### The steps/ { inside = 1; next } /^#/ { inside = 0 }
  inside && /^\| `/ { split($0, cell, "|"); print cell[2] }' README.md | grep -o '`[^`]*`' |
  tr -d '`' | tr '\n' ' ')
check "README's table of steps" "$readme_steps" "${steps[*]} "
unknown=$(awk '/^## / { inside = ($0 == "## Prerequisites") } inside && /^\| `/ {
  split($0, cell, "|"); print cell[4] }' README.md | tr ' ' '\n' | sort -u | grep -v '^$' |
  grep -vxF -f <(printf '%s\n' "${steps[@]}" all cross) || true)
check "names in the Steps column that are no step" "$unknown" ""

# Named steps, in their own order; POWERFIT_JOBS in every build and test run.
check "status" "$(run_all_with POWERFIT_JOBS=3 -- valgrind release)" 0
check "banners" "$(lines '^==== [a-z0-9-]+:' | cut -d: -f1 | tr '\n' ' ')" \
  "==== release ==== valgrind "
check "builds" "$(lines '^\+ cmake --build' | sort -u)" \
  "+ cmake --build --preset release -j 3"
check "test runs" "$(lines '^\+ ctest')" "+ ctest --preset release -j 3"
expected=""
for step in "${steps[@]}"; do
  [[ $step == release || $step == valgrind ]] || expected+=", $step (not named)"
done
check "left out" "$(lines '^left out:')" "left out: ${expected:2}"
check "closing line" "$(last)" "steps: 2 passed, 0 failed, $((${#steps[@]} - 2)) skipped"
check "packages" "$(lines '^packages:')" "packages: all $(.ci/packages release valgrind | wc -l) there"

check "status" "$(run_all_with -- clang)" 0
check "default jobs" "$(lines '^\+ ctest')" "+ ctest --preset clang -j $(nproc)"

# A missing tool fails its step and the run, unless the step is left out.
check "status without em++" "$(run_all_with -- web format)" 1
check "reason" "$(lines 'needs')" \
  "the web step needs em++: install the README's packages for it, or leave it out with POWERFIT_SKIP=web"
check "passed and failed" "$(lines '^(passed|failed):' | tr '\n' ' ')" "passed: format failed: web "
check "closing line" "$(last)" "steps: 1 passed, 1 failed, $((${#steps[@]} - 2)) skipped"
check "status" "$(run_all_with POWERFIT_SKIP=web,cross -- web format cross-armhf)" 0
check "left out" "$(lines '^left out:' | sed 's/^left out: //; s/, /|/g' | tr '|' '\n' |
  grep -E '^(web|cross)' | tr '\n' '|')" \
  "cross-aarch64 (not named)|cross-armhf (POWERFIT_SKIP)|cross-s390x (not named)|web (POWERFIT_SKIP)|"
check "closing line" "$(last)" "steps: 1 passed, 0 failed, $((${#steps[@]} - 1)) skipped"

# Names that are no step, and jobs that are no number, stop before anything.
for case in "-- releas" "POWERFIT_SKIP=web,crosss --" "POWERFIT_JOBS=0 --" "POWERFIT_JOBS=two --"; do
  read -ra words <<<"$case"
  check "status of $case" "$(run_all_with "${words[@]}" format)" 2
  check "steps run for $case" "$(lines '^====')" ""
done

# Missing packages: those of the chosen steps only (chromium is the web
# step's), installed as root or through sudo, otherwise named with the
# command that installs them. The other identity is had in a user namespace.
grep -vx -e lintian -e chromium "$scratch/installed" >"$scratch/fewer" || true
mv "$scratch/fewer" "$scratch/installed"
as_root=() as_user=()
if ((EUID == 0)); then as_user=(unshare --user); else as_root=(unshare --user --map-root-user); fi
if ! "${as_user[@]}" "${as_root[@]}" true 2>/dev/null; then
  echo "setup cases skipped: no user namespace can be made here"
else
  wrap=("${as_root[@]}")
  check "status as root" "$(run_all_with -- release)" 0
  check "as root" "$(lines '^(missing|installing|\+ env DEB)' | tr '\n' '|')" \
    "missing packages: lintian|installing them|+ env DEBIAN_FRONTEND=noninteractive bash -c apt-get update -q && apt-get install -y -q --no-install-recommends lintian|"
  check "steps run after it" "$(last)" "steps: 1 passed, 0 failed, $((${#steps[@]} - 1)) skipped"

  wrap=("${as_user[@]}")
  check "status through sudo" "$(run_all_with -- release)" 0
  check "through sudo" "$(lines '^(missing|installing|\+ sudo)' | tr '\n' '|')" \
    "missing packages: lintian|installing them through sudo|+ sudo env DEBIAN_FRONTEND=noninteractive bash -c apt-get update -q && apt-get install -y -q --no-install-recommends lintian|"

  rm "$bin/sudo"
  check "status without sudo" "$(run_all_with -- release web)" 1
  check "without sudo" "$(tail -n 4 "$out" | tr '\n' '|')" \
    "missing packages: lintian chromium|not root and no sudo: install them as root, then run this again:|  su -c 'apt-get update -q && apt-get install -y -q --no-install-recommends lintian chromium'|or leave out the steps that need them (POWERFIT_SKIP=web,cross)|"
  check "steps run" "$(lines '^====')" ""
fi

check "stand-ins called" "$(cat "$scratch/called" 2>/dev/null)" ""
finish "run-all"
