# Sourced by the shell tests: a scratch directory removed at exit, `check`
# and `step`, and `finish` for the closing line and the status.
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
finish() {  # finish WHAT: "all WHAT checks passed", or the count that failed
  if ((failures)); then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all $1 checks passed"
}
