#!/usr/bin/env bash
# The test suite: installs what the tests need and the machine lacks
# (tools/install-deps.sh tests: as root from Debian's archive, otherwise
# into the personal library), builds the package from this tree into a
# temporary library and runs the unit tests (inst/tinytest, with tinytest,
# by tools/run-tests.R) against it.  `bash tools/test.sh` runs them all;
# `bash tools/test.sh moments trace` runs the moments and trace topics only
# (inst/tinytest/test-moments*.R and test-trace*.R).
#
# Tests whose optional tools are missing (gmp for exact references, GNU MPFR
# for accuracy = "correct", cli for the progress bars, a C compiler for the
# native callers) are skipped and listed with the reason.  The exit status
# is 0 only when the package built, no test failed and at least one ran.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh tests

lib=$(mktemp -d)
trap 'rm -rf "$lib"' EXIT
echo "test: building Quorvane"
if ! R CMD INSTALL --preclean --no-test-load -l "$lib" . >"$lib/install.log" 2>&1; then
  tail -n 40 "$lib/install.log"
  echo "test: Quorvane did not build (the log above); no test ran"
  exit 1
fi
NOT_CRAN=true R_LIBS="$lib${R_LIBS:+:$R_LIBS}" Rscript tools/run-tests.R "$@"
