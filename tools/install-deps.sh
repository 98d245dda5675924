#!/usr/bin/env bash
# Installs, from Debian's archive, whatever building, testing and checking
# Quorvane needs and this machine lacks: R packages that R cannot load, and
# the tools the checks run.  Safe to run again; it installs nothing twice.
set -euo pipefail

r_packages=(Rcpp testthat gmp knitr markdown roxygen2)
tools=(qpdf tidy clang++ valgrind g++)

missing=()
for pkg in "${r_packages[@]}"; do
  if ! Rscript -e "quit(status = !requireNamespace('$pkg', quietly = TRUE))" >/dev/null 2>&1; then
    missing+=("r-cran-$(tr '[:upper:]' '[:lower:]' <<<"$pkg")")
  fi
done
for tool in "${tools[@]}"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    case "$tool" in
      clang++) missing+=(clang) ;;
      *) missing+=("$tool") ;;
    esac
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: nothing missing"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
