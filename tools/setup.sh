#!/usr/bin/env bash
# From a fresh machine with R: install what is missing, install Quorvane and
# run a small example.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
log=$(mktemp)
if ! R CMD INSTALL --preclean . >"$log" 2>&1; then
  cat "$log"
  exit 1
fi
rm -f "$log"
R --quiet --no-save -f tools/example.R
