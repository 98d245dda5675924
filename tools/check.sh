#!/usr/bin/env bash
# Every check of the package, one stage after another, with a one-line
# summary per stage.  `bash tools/check.sh` runs them all; name stages to run
# only those: glue tests check bits sanitizers valgrind.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(glue tests check bits sanitizers valgrind)
summary=()
failed=0

# install <library> [Makevars file]: the package from this tree into a library.
install() {
  local lib=$1 makevars=${2:-}
  mkdir -p "$lib"
  R_MAKEVARS_USER=$makevars R CMD INSTALL --preclean --no-test-load -l "$lib" . \
    >"$lib.log" 2>&1 || { cat "$lib.log"; return 1; }
}

# run_tests <library>: the test suite against the package installed there.
run_tests() {
  NOT_CRAN=true R_LIBS="$1" Rscript -e 'testthat::test_dir("tests/testthat", package = "Quorvane",
    load_package = "installed", reporter = "summary", stop_on_failure = TRUE)'
}

makevars() { # makevars <file> <compiler> <flags>
  {
    for v in CXX CXX11 CXX14 CXX17; do echo "$v = $2"; done
    for v in CXXFLAGS CXX11FLAGS CXX14FLAGS CXX17FLAGS; do echo "$v = $3"; done
  } >"$1"
}

stage_glue() {
  # The glue and the documentation are generated: regenerate them in a copy
  # and compare.
  local copy="$work/glue"
  mkdir -p "$copy" && git ls-files -z | xargs -0 cp --parents -t "$copy"
  (cd "$copy" && Rscript -e 'Rcpp::compileAttributes(); roxygen2::roxygenise()' >/dev/null 2>&1) || return 1
  for f in src/RcppExports.cpp R/RcppExports.R NAMESPACE man; do
    diff -r "$f" "$copy/$f" || return 1
  done
}

stage_tests() {
  install "$work/lib" && run_tests "$work/lib"
}

stage_check() {
  # R CMD check --as-cran, offline: an empty local repository stands in for CRAN.
  local repo="$work/repo/src/contrib"
  mkdir -p "$repo" && : >"$repo/PACKAGES" && gzip -k "$repo/PACKAGES"
  echo "options(repos = c(CRAN = 'file://$work/repo'))" >"$work/offline.Rprofile"
  (cd "$work" && R CMD build "$root" >build.log 2>&1) || { cat "$work/build.log"; return 1; }
  (cd "$work" && _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_SYSTEM_CLOCK_=false \
    R_PROFILE_USER="$work/offline.Rprofile" R CMD check --as-cran --no-manual Quorvane_*.tar.gz \
    >check.log 2>&1)
  cat "$work/check.log"
  grep -q "^Status: OK" "$work/check.log"
}

stage_bits() {
  # The same bits whatever compiles the package and however: GCC and clang at
  # -O3 for this machine's vector units with contraction into fused
  # multiply-adds allowed, against the default build.
  install "$work/lib-default" || return 1
  R_LIBS="$work/lib-default" Rscript tools/bits.R "$work/default.rds" || return 1
  local cc
  for cc in g++ clang++; do
    makevars "$work/$cc.mk" "$cc" "-O3 -march=native -ffp-contract=fast"
    install "$work/lib-$cc" "$work/$cc.mk" || return 1
    R_LIBS="$work/lib-$cc" Rscript tools/bits.R "$work/$cc.rds" "$work/default.rds" || return 1
    run_tests "$work/lib-$cc" || return 1
  done
}

stage_sanitizers() {
  # AddressSanitizer and UndefinedBehaviorSanitizer, stopping at the first report.
  makevars "$work/asan.mk" \
    "g++ -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" "-g -O1"
  install "$work/lib-asan" "$work/asan.mk" || return 1
  LD_PRELOAD=$(g++ -print-file-name=libasan.so) ASAN_OPTIONS=detect_leaks=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_tests "$work/lib-asan"
}

stage_valgrind() {
  install "$work/lib-valgrind" || return 1
  R_LIBS="$work/lib-valgrind" R -d "valgrind --leak-check=full --errors-for-leak-kinds=definite \
    --error-exitcode=1 --quiet" --vanilla --quiet -f tools/native-calls.R >"$work/valgrind.log" 2>&1
  local status=$?
  tail -n 30 "$work/valgrind.log"
  return $status
}

for stage in "${stages[@]}"; do
  echo "=== $stage"
  start=$(date +%s)
  if "stage_$stage"; then result=ok; else result=FAILED; failed=1; fi
  summary+=("$(printf '%-11s %-6s %4ss' "$stage" "$result" $(($(date +%s) - start)))")
  echo "=== $stage: $result"
done

echo "=== summary"
printf '%s\n' "${summary[@]}"
exit $failed
