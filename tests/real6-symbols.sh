#!/usr/bin/env bash
# Reads the symbol tables of the real6 library with nm: the static archive
# defines no global name but the interface's (real6_* and real6::), the
# shared library exports only those, each at the version that brought it
# (REAL6_1, or REAL6_1.1 for the bulk forms), and neither holds or reaches
# a stop of the numeric core, abort, exit or std::terminate.
# Every name the libraries leave for the program to resolve is one the list
# below explains.
# Usage: real6-symbols.sh NM CXXFILT (DIR | --install BUILD_DIR) [--checked-steps] [--sanitized]
#   DIR              where libreal6.a and libreal6.so.1 lie, searched below
#   --install        installs BUILD_DIR's library into a scratch prefix and
#                    reads it there
#   --checked-steps  a checking build: its steps print and abort on a
#                    difference, by design (it is never installed)
#   --sanitized      a sanitized build: the sanitizer's runtime is the
#                    program's, and its checks end the process
set -euo pipefail

nm=$1
cxxfilt=$2
shift 2
dir=
build_dir=
checked=no
sanitized=no
while (($#)); do
  case $1 in
    --install) build_dir=$2 && shift ;;
    --checked-steps) checked=yes ;;
    --sanitized) sanitized=yes ;;
    -*) echo "unknown option $1" >&2 && exit 2 ;;
    *) dir=$1 ;;
  esac
  shift
done
# shellcheck source=tests/support/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/support/checks.sh"

if [[ -n $build_dir ]]; then
  dir=$scratch/prefix
  for component in real6_runtime real6_dev; do
    step "install-$component" cmake --install "$build_dir" --prefix "$dir" --component "$component"
  done
fi
archive=$(find "$dir" -name libreal6.a -print -quit)
shared=$(find "$dir" -name libreal6.so.1 -print -quit)
check "archive found" "$([[ -f $archive ]] && echo yes)" "yes"
check "shared library found" "$([[ -f $shared ]] && echo yes)" "yes"
[[ -f $archive && -f $shared ]] || finish symbol

# nm's portable form, one "NAME TYPE ..." line a symbol; the archive's
# member headers (with a colon, and no type) left out.
symbols() { "$nm" -P "$@" | awk 'NF >= 2 && length($2) == 1 {print $1, $2}'; }
# The names of "NAME TYPE" lines, without a symbol version, demangled.
demangled() { awk '{sub(/@.*/, "", $1); print $1}' | "$cxxfilt"; }
interface='^(real6_[A-Za-z0-9_]*$|real6::)'

# The archive's global definitions: the interface and nothing else.
archive_globals=$(symbols -g --defined-only "$archive" | demangled)
check "archive defines real6_add and real6::Add" \
  "$(grep -cE '^(real6_add|real6::Add\(real6::Real6, real6::Real6\))$' <<<"$archive_globals")" "2"
check "archive's global names outside the interface" \
  "$(grep -vE "$interface" <<<"$archive_globals" || true)" ""
echo "archive: $(wc -l <<<"$archive_globals") global names"

# The shared library's exports: the interface at versions REAL6_1 and
# REAL6_1.1, beside the versions' own names. A released version keeps its
# names: REAL6_1 holds 1.0's, which programs built against 1.0 look for
# there, and no more; REAL6_1.1 the names 1.1 added. By name without the
# parameters, whose std::size_t is spelled as each platform's type; an
# overload more shows as the name twice. Only the library's own functions
# count: an inline function of the header that a compiler kept out of line
# is a weak copy, which every program has of its own.
exports=$(symbols -D --defined-only "$shared")
check "exports outside versions REAL6_1 and REAL6_1.1" \
  "$(grep -vE '^([^ ]*@@REAL6_1(\.1)?|REAL6_1(\.1)?) ' <<<"$exports" || true)" ""
names_in_1_0=(real6_add real6_compare real6_divide real6_exp real6_format real6_from_double
  real6_from_int real6_ln real6_multiply real6_negate real6_parse real6_parse_exact
  real6_program_code real6_round real6_shortest real6_sqrt real6_square real6_status_text
  real6_subtract real6_to_double real6_truncate real6_version real6::Add real6::Compare
  real6::Divide real6::Exp real6::Format 'real6::Format[abi:cxx11]' real6::FromDouble
  real6::FromInteger real6::Ln real6::Multiply real6::Negate real6::Parse real6::ParseExact
  real6::ProgramCode real6::Round real6::Shortest 'real6::Shortest[abi:cxx11]' real6::Sqrt
  real6::Square real6::StatusText real6::Subtract real6::ToDouble real6::Truncate real6::Version)
names_added_in_1_1=(real6_to_doubles real6_from_doubles real6_shortest_texts real6_format_texts
  real6_parse_texts real6_parse_exact_texts real6::ToDoubles real6::FromDoubles
  real6::ShortestTexts real6::FormatTexts real6::ParseTexts real6::ParseExactTexts)
names_at() { grep -E "@@$1 [^AVWvw]" <<<"$exports" | demangled | sed 's/(.*//' | LC_ALL=C sort; }
listed() { printf '%s\n' "$@" | LC_ALL=C sort; }
check "names at REAL6_1" "$(names_at REAL6_1)" "$(listed "${names_in_1_0[@]}")"
check "names at REAL6_1.1" "$(names_at 'REAL6_1\.1')" "$(listed "${names_added_in_1_1[@]}")"
exported=$(grep -v '^REAL6_1' <<<"$exports" | demangled)
check "exports outside the interface" "$(grep -vE "$interface" <<<"$exported" || true)" ""
check "exports the names the archive defines" "$(sort <<<"$exported")" \
  "$(sort <<<"$archive_globals")"

# No stop of the core in either library, not even as a local name: the
# stops, the handler and what a stop throws; in a checking build its steps'
# abort stays.
stops='numtext::(ErrorStop|BreakStop|SetStopHandler|RunStop|real6_detail::StopOn|.*stop_handler|.*::Stop\()'
if [[ $checked == no ]]; then
  stops="$stops|numtext::steps::(StepDiffers|CannotHappenStop)"
fi
for library in archive shared; do
  file=$archive
  [[ $library == shared ]] && file=$shared
  all=$(symbols "$file" | demangled)
  # The core's own names are there to be read, local.
  check "$library: holds the core's square root" \
    "$(grep -c '^numtext::RealSqrtCore(numtext::Real6)$' <<<"$all" || true)" "1"
  check "$library: the core's stops" "$(grep -E "$stops" <<<"$all" || true)" ""
done

# What is left for the program to resolve, and why. Anything else, and
# abort, exit, _exit or std::terminate above all, fails.
allowed=(
  # copies of the six bytes and of the texts, done by the compiler's calls
  memcpy memmove memset
  # the std::string forms: their memory (which may run out: std::bad_alloc,
  # as documented), the string's checks of a size (at most 32767 bytes
  # here) and of a null pointer (never: a local buffer), which the library
  # never fails, and the unwinding that frees a string on the way out
  '_Znw[mj]' '_ZdlPv[mj]?' _ZSt17__throw_bad_allocv '_ZSt20__throw_length_errorPKc'
  '_ZSt19__throw_logic_errorPKc'
  _Unwind_Resume __gxx_personality_v0 '__aeabi_unwind_cpp_pr[0-9]' __cxa_end_cleanup
  # the start and end files of a shared library (weak, for loaders and
  # tools that may be absent)
  _ITM_deregisterTMCloneTable _ITM_registerTMCloneTable __cxa_finalize __gmon_start__
  __deregister_frame_info __register_frame_info
  # the position-independent code's own table (archive)
  _GLOBAL_OFFSET_TABLE_
  # the 64-bit division and shifts that 32-bit processors call in the
  # compiler's runtime
  '__aeabi_(u?ldivmod|llsl|llsr|lasr|uidivmod|idivmod|uidiv|idiv)' '__(u?div|u?mod|ashl|ashr|lshr)[dt]i3'
  # the hardened build's stack protector: it ends the process only when the
  # stack is already overwritten, never for a value
  __stack_chk_fail __stack_chk_guard
)
if [[ $checked == yes ]]; then
  # a checking build's steps print the differing step and abort
  allowed+=(abort fprintf fflush stderr)
fi
if [[ $sanitized == yes ]]; then
  # the sanitizers' checks and their runtime, which the program brings,
  # with the type information of the function checks; and, as such a build
  # inlines less, the guard that ends the process should a standard
  # template called from a noexcept function throw (std::reverse in the
  # shortest text, which cannot)
  allowed+=('__asan_.*' '__ubsan_.*' '__sanitizer_.*' '__lsan_.*'
    _ZTVN10__cxxabiv120__function_type_infoE _ZSt9terminatev __cxa_begin_catch)
fi
pattern="^($(
  IFS='|'
  echo "${allowed[*]}"
))$"
for library in archive shared; do
  if [[ $library == archive ]]; then
    # less what one member of the archive takes from another
    undefined=$(comm -23 <(symbols -u "$archive" | awk '{print $1}' | sort -u) \
      <(symbols --defined-only "$archive" | awk '{print $1}' | sort -u))
  else
    undefined=$(symbols -D -u "$shared" | awk '{sub(/@.*/, "", $1); print $1}' | sort -u)
  fi
  check "$library: names left to the program outside the list" \
    "$(grep -vE "$pattern" <<<"$undefined" || true)" ""
  echo "$library leaves to the program: $(tr '\n' ' ' <<<"$undefined")"
done

finish symbol
