#!/usr/bin/env bash
# Installs what building, testing and checking Quorvane needs and this machine
# lacks.  Safe to run again: it installs nothing twice.
#
# As root, everything comes from Debian's archive: R packages as r-cran-*,
# tools as Debian packages.  As any other user, R packages come from the R
# package repository that R is set up with (its `repos` option), into the
# user's personal library, which is created as R itself would; tools and
# system libraries need an administrator, and the one command that would
# install them is printed.
#
# Required R packages must install; optional ones (a suggested package, the
# documentation generator) are reported and skipped when they cannot be
# built, and the checks that need them say so.
set -euo pipefail

required_r=(Rcpp testthat knitr markdown)
optional_r=(gmp roxygen2 pkgbuild) # roxygen2 loads packages with compiled code through pkgbuild
# Tools the checks run, and the Debian package of each.
declare -A tool_package=(
  [g++]=g++ [clang++]=clang [valgrind]=valgrind [qpdf]=qpdf [tidy]=tidy [pandoc]=pandoc
)

has_r_package() {
  Rscript -e "quit(status = !requireNamespace('$1', quietly = TRUE))" >/dev/null 2>&1
}

missing_r=()
for pkg in "${required_r[@]}" "${optional_r[@]}"; do
  has_r_package "$pkg" || missing_r+=("$pkg")
done
missing_tools=()
for tool in "${!tool_package[@]}"; do
  command -v "$tool" >/dev/null 2>&1 || missing_tools+=("${tool_package[$tool]}")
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

# Not root: tools are the administrator's business.
if [ ${#missing_tools[@]} -gt 0 ]; then
  echo "install-deps: needs root, for the checks that use them: apt-get install ${missing_tools[*]}"
fi
[ ${#missing_r[@]} -gt 0 ] || exit 0

echo "install-deps: installing ${missing_r[*]} into the personal library, from R's repository"
required_list=$(printf "'%s'," "${required_r[@]}")
Rscript -e "
  if (is.na(getOption('repos')['CRAN']) || getOption('repos')['CRAN'] == '@CRAN@') {
    stop('R has no package repository set up (its repos option)')
  }
  lib <- Sys.getenv('R_LIBS_USER')
  if (!dir.exists(lib)) dir.create(lib, recursive = TRUE)
  .libPaths(c(lib, .libPaths()))
  # fs, which testthat needs, can build the libuv it comes with
  Sys.setenv(USE_BUNDLED_LIBUV = 'true')
  wanted <- c($(printf "'%s'," "${missing_r[@]}" | sed 's/,$//'))
  required <- c(${required_list%,})
  for (pkg in wanted) {
    if (requireNamespace(pkg, quietly = TRUE)) next
    install.packages(pkg, lib = lib, quiet = TRUE, Ncpus = max(1L, parallel::detectCores()))
    if (!requireNamespace(pkg, quietly = TRUE)) {
      if (pkg %in% required) stop('could not install ', pkg)
      message('install-deps: skipped ', pkg, ': it could not be built here',
        ' (a system library may be missing; as root: apt-get install r-cran-', tolower(pkg), ')')
    }
  }
"
