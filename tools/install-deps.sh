#!/usr/bin/env bash
# Installs what Quorvane needs and this machine lacks: `install-deps.sh` what
# building and using the package needs (tools/setup.sh), `install-deps.sh
# tests` what building it and running its tests needs (tools/test.sh), and
# `install-deps.sh checks` what every check needs (tools/check.sh).  Safe to
# run again: it installs nothing twice.
#
# As root, everything comes from Debian's archive: R packages as r-cran-*,
# tools as Debian packages.  As any other user, R packages come from the R
# package repository that R is set up with (its `repos` option), into the
# user's personal library, which is created as R itself would; tools and
# system libraries need an administrator, and the one command that would
# install them is printed.
#
# Required R packages must install; optional ones (suggested packages, the
# documentation generator) are reported and skipped when they cannot be
# built, and the checks that need them say so.
set -euo pipefail

required_r=(Rcpp knitr markdown) # to build the package with its vignette
optional_r=()
# GNU MPFR, for accuracy = "correct" (the package builds without it), found
# by its header; and, for the checks, tools, each with its Debian package.
declare -A library_package=([mpfr.h]=libmpfr-dev)
declare -A tool_package=()
if [ "${1:-}" = tests ]; then
  # For the tests: tinytest, which runs them, and gmp, a suggested package,
  # for the exact references.
  required_r=(Rcpp tinytest)
  optional_r=(gmp)
elif [ "${1:-}" = checks ]; then
  # For the checks; tinytest runs the tests, gmp is a suggested package,
  # roxygen2 loads packages with compiled code through pkgbuild.
  optional_r=(tinytest gmp roxygen2 pkgbuild)
  # Tools the checks run, and the Debian package of each.
  tool_package=(
    [g++]=g++ [clang++]=clang [valgrind]=valgrind [qpdf]=qpdf [tidy]=tidy [pandoc]=pandoc
    [checkbashisms]=devscripts
  )
fi

has_r_package() {
  Rscript -e "quit(status = !requireNamespace('$1', quietly = TRUE))" >/dev/null 2>&1
}

missing_r=()
for pkg in "${required_r[@]}" ${optional_r[@]+"${optional_r[@]}"}; do
  has_r_package "$pkg" || missing_r+=("$pkg")
done
missing_tools=()
for tool in "${!tool_package[@]}"; do
  command -v "$tool" >/dev/null 2>&1 || missing_tools+=("${tool_package[$tool]}")
done
for header in "${!library_package[@]}"; do
  printf '#include <%s>\n' "$header" | $("$(R RHOME)/bin/R" CMD config CXX 2>/dev/null || echo c++) -E -x c++ - >/dev/null 2>&1 ||
    missing_tools+=("${library_package[$header]}")
done

if [ ${#missing_r[@]} -eq 0 ] && [ ${#missing_tools[@]} -eq 0 ]; then
  echo "install-deps: nothing missing"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  debs=("${missing_tools[@]}")
  for pkg in "${missing_r[@]}"; do debs+=("r-cran-${pkg,,}"); done
  echo "install-deps: installing ${debs[*]} (Debian's archive)"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${debs[@]}" >/dev/null
  exit 0
fi

# Not root: R packages go to the personal library; tools, and R packages
# that need system libraries to build, are the administrator's business.
needs_admin=("${missing_tools[@]}")
if [ ${#missing_r[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing_r[*]} into the personal library, from R's repository"
  failed=$(mktemp)
  log=$(mktemp)
  trap 'rm -f "$failed" "$log"' EXIT
  # The builds' output goes to a log, shown only when a required package
  # could not be built.
  Rscript -e "
    if (is.na(getOption('repos')['CRAN']) || getOption('repos')['CRAN'] == '@CRAN@') {
      stop('R has no package repository set up (its repos option)')
    }
    lib <- Sys.getenv('R_LIBS_USER')
    if (!dir.exists(lib)) dir.create(lib, recursive = TRUE)
    .libPaths(c(lib, .libPaths()))
    wanted <- c($(printf "'%s'," "${missing_r[@]}" | sed 's/,$//'))
    required <- c($(printf "'%s'," "${required_r[@]}" | sed 's/,$//'))
    failed <- character(0)
    for (pkg in wanted[order(!wanted %in% required)]) {
      if (requireNamespace(pkg, quietly = TRUE)) next
      suppressWarnings(install.packages(pkg, lib = lib, quiet = TRUE, Ncpus = min(4L, max(1L, parallel::detectCores()))))
      if (!requireNamespace(pkg, quietly = TRUE)) {
        if (pkg %in% required) stop('could not install ', pkg)
        message('install-deps: skipped ', pkg, ': it could not be built here')
        failed <- c(failed, pkg)
      }
    }
    writeLines(failed, '$failed')
  " >"$log" 2>&1 || {
    tail -n 30 "$log"
    echo "install-deps: could not install what building Quorvane needs (the log above)"
    exit 1
  }
  grep '^install-deps:' "$log" || true
  while read -r pkg; do
    [ -n "$pkg" ] && needs_admin+=("r-cran-${pkg,,}")
  done <"$failed"
fi
if [ ${#needs_admin[@]} -gt 0 ]; then
  echo "install-deps: an administrator can install the rest with: apt-get install ${needs_admin[*]} (until then, the tests and checks that need it are skipped, and without libmpfr-dev accuracy = \"correct\" is not available)"
fi
