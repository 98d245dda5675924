#!/usr/bin/env bash
# From a fresh machine with R: install what is missing, build Quorvane with
# its vignette, install it and run a small example.  As root the package goes
# to the site library; as any other user to the personal library.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash tools/install-deps.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Installing from the source tree would leave the vignette out: only a built
# tarball carries it.
if ! (cd "$work" && R CMD build "$root" >build.log 2>&1); then
  tail -n 40 "$work/build.log"
  exit 1
fi
lib=()
if [ "$(id -u)" -ne 0 ]; then
  lib=(-l "$(Rscript -e 'cat(Sys.getenv("R_LIBS_USER"))')")
  mkdir -p "${lib[1]}"
fi
if ! R CMD INSTALL "${lib[@]}" "$work"/Quorvane_*.tar.gz >"$work/install.log" 2>&1; then
  tail -n 40 "$work/install.log"
  exit 1
fi
R --quiet --no-save -f tools/example.R
