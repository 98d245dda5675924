#!/usr/bin/env bash
# Every check of the package, one stage after another, with a one-line
# summary per stage.  First it installs what the checks need and the machine
# lacks (tools/install-deps.sh checks).  `bash tools/check.sh` runs every
# stage but platforms; name stages to run only those: glue tests builds
# check bits kernels sanitizers valgrind platforms.  (The tests stage is the
# README's test command, tools/test.sh.)  The platforms stage changes the
# machine (see tools/platforms.sh), so it runs only when named, or with
# CI=true, where every stage runs.
#
# A stage whose tools are missing is SKIPPED with the reason, unless CI=true,
# where a missing tool is a failure.  A failing stage prints the last lines of
# its log.  The exit status is 0 when every stage that ran passed.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# R CMD check and the vignette need a UTF-8 locale; C.UTF-8 is always there.
if [ "$(locale charmap 2>/dev/null)" != UTF-8 ]; then
  export LANG=C.UTF-8 LC_ALL=C.UTF-8
fi

bash tools/install-deps.sh checks || exit 1

stages=("$@")
if [ ${#stages[@]} -eq 0 ]; then
  stages=(glue tests builds check bits kernels sanitizers valgrind)
  if [ "${CI:-}" = true ]; then
    stages+=(platforms)
  else
    echo "check.sh: the platforms stage runs only when named: bash tools/check.sh platforms (as root; see README.md)"
  fi
fi
summary=()
failed=0

# needs <R packages and tools>: whether they are all here; what is not goes
# into $missing.  The names in $r_packages are R packages, `root` asks for
# root, the others are tools.
r_packages=" Rcpp tinytest gmp knitr markdown roxygen2 pkgbuild "
needs() {
  missing=()
  local what
  for what in "$@"; do
    if [ "$what" = root ]; then
      [ "$(id -u)" -eq 0 ] || missing+=("root")
    elif [[ $r_packages == *" $what "* ]]; then
      Rscript -e "quit(status = !requireNamespace('$what', quietly = TRUE))" >/dev/null 2>&1 ||
        missing+=("R package $what")
    else
      command -v "$what" >/dev/null 2>&1 || missing+=("$what")
    fi
  done
  [ ${#missing[@]} -eq 0 ]
}

# install <library> [Makevars file]: the package from this tree into a library.
install() {
  local lib=$1 makevars=${2:-}
  mkdir -p "$lib"
  R_MAKEVARS_USER=$makevars R CMD INSTALL --preclean --no-test-load -l "$lib" . >"$lib.log" 2>&1 ||
    { tail -n 40 "$lib.log"; return 1; }
}

# run_tests <library> [topic ...]: the unit tests (all, or those of the
# topics named) against the package installed there.
run_tests() {
  local lib=$1
  shift
  NOT_CRAN=true R_LIBS="$lib${R_LIBS:+:$R_LIBS}" Rscript tools/run-tests.R "$@"
}

makevars() { # makevars <file> <compiler> <flags>
  {
    for v in CXX CXX11 CXX14 CXX17; do echo "$v = $2"; done
    for v in CXXFLAGS CXX11FLAGS CXX14FLAGS CXX17FLAGS; do echo "$v = $3"; done
  } >"$1"
}

tools_glue=(Rcpp roxygen2 pkgbuild)
stage_glue() {
  # The glue and the documentation are generated: regenerate them in a copy
  # and compare.
  local copy="$work/glue"
  mkdir -p "$copy" && git ls-files -z | xargs -0 cp --parents -t "$copy"
  (cd "$copy" && Rscript -e 'Rcpp::compileAttributes(); roxygen2::roxygenise()') || return 1
  local f status=0
  for f in src/RcppExports.cpp R/RcppExports.R NAMESPACE man; do
    diff -r "$f" "$copy/$f" || status=1
  done
  [ $status -eq 0 ] || echo "generated files differ from the committed ones: regenerate them"
  return $status
}

tools_tests=(Rcpp)
stage_tests() {
  # The README's test command, as a stage of the battery.
  bash tools/test.sh
}

tools_builds=(Rcpp tinytest)
stage_builds() {
  install "$work/lib" || return 1
  if [ "${CI:-}" = true ]; then # the correctly rounded mode must be under test
    R_LIBS="$work/lib" Rscript -e 'if (!Quorvane:::correct_rounding_available()) stop("built without GNU MPFR")' ||
      return 1
  fi
  # Without GNU MPFR the package builds and works, and the mode says so.
  QUORVANE_NO_MPFR=1 install "$work/lib-no-mpfr" || return 1
  R_LIBS="$work/lib-no-mpfr" Rscript -e 'stopifnot(!Quorvane:::correct_rounding_available())' || return 1
  run_tests "$work/lib-no-mpfr" arguments bell-polynomials correct-rounding || return 1
  # A reinstall from the same tree, without cleaning, after configure found
  # something else, rebuilds what depends on it.
  R_MAKEVARS_USER= R CMD INSTALL --no-test-load -l "$work/lib-no-mpfr" . >"$work/reinstall.log" 2>&1 ||
    { tail -n 40 "$work/reinstall.log"; return 1; }
  R_LIBS="$work/lib-no-mpfr" Rscript -e 'stopifnot(Quorvane:::correct_rounding_available())'
}

tools_check=(Rcpp tinytest gmp knitr markdown qpdf tidy pandoc)
stage_check() {
  # R CMD check --as-cran, offline: an empty local repository stands in for CRAN.
  local repo="$work/repo/src/contrib"
  mkdir -p "$repo" && : >"$repo/PACKAGES" && gzip -kf "$repo/PACKAGES"
  echo "options(repos = c(CRAN = 'file://$work/repo'))" >"$work/offline.Rprofile"
  (cd "$work" && R CMD build "$root") || return 1
  # The vignette must read the same offline: nothing loaded from elsewhere.
  if tar -xzf "$work"/Quorvane_*.tar.gz -O --wildcards '*/inst/doc/*.html' | grep -E -o '(src|href)="https?:[^"]*"'; then
    echo "the built vignette loads the resources above from the network"
    return 1
  fi
  (cd "$work" && _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_SYSTEM_CLOCK_=false \
    R_PROFILE_USER="$work/offline.Rprofile" R CMD check --as-cran --no-manual Quorvane_*.tar.gz)
  local log="$work/Quorvane.Rcheck/00check.log"
  grep -q "^Status: OK" "$log" && return 0
  echo "--- what R CMD check found"
  grep -E -A6 "\.\.\. (NOTE|WARNING|ERROR)" "$log"
  return 1
}

tools_bits=(Rcpp tinytest g++ clang++ objdump)
stage_bits() {
  # The same bits whatever compiles the package and however: GCC and clang at
  # -O3 for this machine's vector units with contraction into fused
  # multiply-adds allowed, against the default build.
  install "$work/lib-default" || return 1
  R_LIBS="$work/lib-default" Rscript tools/bits.R "$work/default.rds" || return 1
  local cc
  for cc in g++ clang++; do
    # No stack frame above 8 kB either: a thread with a small stack must do.
    makevars "$work/$cc.mk" "$cc" "-O3 -march=native -ffp-contract=fast -Werror=frame-larger-than=8192"
    install "$work/lib-$cc" "$work/$cc.mk" || return 1
    # No product may be fused with the sum it goes to, outside the correct
    # mode's exact product errors (namespace avx2_fma), which must be there.
    local fused exact
    read -r fused exact < <(objdump -d -C "$work/lib-$cc/Quorvane/libs/Quorvane.so" |
      awk '/^[0-9a-f]+ <.*>:$/ { exact = index($0, "avx2_fma::") > 0 }
        /vfn?m(add|sub)/ { if (exact) e++; else f++ }
        END { print f + 0, e + 0 }')
    echo "$cc: $fused fused multiply-add instructions, $exact in the exact product errors"
    [ "$fused" -eq 0 ] && [ "$exact" -gt 0 ] || return 1
    R_LIBS="$work/lib-$cc" Rscript tools/bits.R "$work/$cc.rds" "$work/default.rds" || return 1
    run_tests "$work/lib-$cc" || return 1
  done
}

tools_kernels=(Rcpp tinytest g++)
stage_kernels() {
  # One build whose scratch and row copies hold NaN until the kernels write
  # them, each instruction set forced in turn at run time: bit for bit
  # against the default build and the traced computation on the grid, and
  # against the traced computation and the reference at the edges of
  # vectors and strips and at the longest inputs, and the correct mode
  # against exact rationals (the tests).
  install "$work/lib-kernels" || return 1
  R_LIBS="$work/lib-kernels" Rscript tools/bits.R "$work/kernels.rds" || return 1
  makevars "$work/poison.mk" g++ "-g -O2 -DQUORVANE_POISON"
  install "$work/lib-poison" "$work/poison.mk" || return 1
  local path
  for path in portable sse2 avx2 avx2-fma; do
    echo "--- $path"
    QUORVANE_KERNEL=$path R_LIBS="$work/lib-poison" Rscript -e "path <- Quorvane:::kernel_path()
      if (path != '$path') stop('the $path kernels were asked for, but ', path, ' ran')" || return 1
    QUORVANE_KERNEL=$path R_LIBS="$work/lib-poison" Rscript tools/bits.R "$work/$path.rds" "$work/kernels.rds" --traced ||
      return 1
    QUORVANE_KERNEL=$path run_tests "$work/lib-poison" fast-path long-inputs many-points threads correct-rounding \
      complete-and-ordinary ||
      return 1
  done
}

tools_sanitizers=(Rcpp tinytest g++)
stage_sanitizers() {
  # AddressSanitizer and UndefinedBehaviorSanitizer, stopping at the first report;
  # an allocation too large for the machine fails as it does without them.
  makevars "$work/asan.mk" \
    "g++ -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" "-g -O1"
  install "$work/lib-asan" "$work/asan.mk" || return 1
  LD_PRELOAD=$(g++ -print-file-name=libasan.so) ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_tests "$work/lib-asan"
}

tools_valgrind=(Rcpp valgrind)
stage_valgrind() {
  install "$work/lib-valgrind" || return 1
  R_LIBS="$work/lib-valgrind" R -d "valgrind --leak-check=full --errors-for-leak-kinds=definite \
    --error-exitcode=1 --quiet" --vanilla --quiet -f tools/native-calls.R
}

tools_platforms=(root git)
stage_platforms() {
  # The same bits on arm64, s390x (big-endian) and i386, in Debian roots run
  # through qemu (i386 natively), against this machine's build.
  bash tools/platforms.sh
}

for stage in "${stages[@]}"; do
  if ! declare -F "stage_$stage" >/dev/null; then
    echo "check.sh: no stage '$stage'" >&2
    exit 2
  fi
  echo "=== $stage"
  start=$(date +%s)
  tools_var="tools_$stage[@]"
  if ! needs "${!tools_var}"; then
    reason="missing $(printf '%s, ' "${missing[@]}" | sed 's/, $//')"
    if [ "${CI:-}" = true ]; then
      result=FAILED
      failed=1
    else
      result=SKIPPED
    fi
    echo "$reason"
  elif "stage_$stage" >"$work/$stage.log" 2>&1; then
    result=ok
    reason=""
  else
    result=FAILED
    failed=1
    reason="see the log above"
    echo "--- last lines of the $stage log"
    tail -n 40 "$work/$stage.log"
  fi
  summary+=("$(printf '%-11s %-7s %5ss  %s' "$stage" "$result" $(($(date +%s) - start)) "$reason")")
  echo "=== $stage: $result"
done

echo "=== summary"
printf '%s\n' "${summary[@]}"
exit $failed
