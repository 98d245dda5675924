#!/usr/bin/env bash
# The same bits on other machines: builds Quorvane in Debian 12 roots for
# arm64 (run through qemu), s390x (big-endian, through qemu) and i386 (run
# natively), computes the matrices of the inputs in tools/platforms-inputs.bin
# there and compares them bit for bit with those of this machine's build,
# every NaN counting as one value.  The test suite runs in the roots named in
# PLATFORMS_TESTS too.
#
#   bash tools/platforms.sh [TARGET...]     targets: arm64 s390x i386 (all by default)
#
#   PLATFORMS_TESTS="arm64 s390x i386"  roots that run the test suite too ("" for none)
#   PLATFORMS_REBUILD=1      build the roots anew, ignoring the cache
#   PLATFORMS_CACHE=DIR      where the roots are kept between runs, by default
#                            ${XDG_CACHE_HOME:-$HOME/.cache}/quorvane-platforms
#
# Needs root: it installs mmdebstrap and qemu from Debian's archive when they
# are missing, registers qemu with binfmt_misc and chroots.  Run by anyone else
# it says so and exits with status 77.  The roots come from the mirror this
# machine's apt is set up with; each is built once and kept as a tarball,
# rebuilt when it is missing or when the packages it needs change.
#
# Exit status: 0 when every target gave the same bits and its tests passed,
# 1 otherwise, 2 on a wrong argument, 77 when not run as root.
set -uo pipefail
cd "$(dirname "$0")/.."

suite=bookworm
all_targets=(arm64 s390x i386)
packages=(r-base-core r-base-dev r-cran-rcpp r-cran-gmp r-cran-tinytest libmpfr-dev)
tests_in=${PLATFORMS_TESTS-arm64 s390x i386}
cache=${PLATFORMS_CACHE:-${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/quorvane-platforms}

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $t "* ]] || {
    echo "platforms: no target '$t' (targets: ${all_targets[*]})" >&2
    exit 2
  }
done

if [ "$(id -u)" -ne 0 ]; then
  echo "platforms: needs root (mmdebstrap, binfmt_misc and chroot); skipped"
  exit 77
fi

# The qemu name of a foreign architecture; nothing for one this machine runs.
qemu_name() {
  case $1 in
  arm64) echo aarch64 ;;
  s390x) echo s390x ;;
  esac
}

# --- Tools

need_debs=()
command -v mmdebstrap >/dev/null 2>&1 || need_debs+=(mmdebstrap)
command -v update-binfmts >/dev/null 2>&1 || need_debs+=(binfmt-support)
for t in "${targets[@]}"; do
  q=$(qemu_name "$t")
  if [ -n "$q" ] && [ ! -x "/usr/libexec/qemu-binfmt/$q-binfmt-P" ]; then
    need_debs+=(qemu-user-static)
    break
  fi
done
if [ ${#need_debs[@]} -gt 0 ]; then
  echo "platforms: installing ${need_debs[*]} (Debian's archive)"
  apt_log=$(mktemp)
  if ! { apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${need_debs[@]}"; } >"$apt_log" 2>&1; then
    tail -n 40 "$apt_log"
    rm -f "$apt_log"
    echo "platforms: could not install ${need_debs[*]}"
    exit 1
  fi
  rm -f "$apt_log"
fi

binfmt=/proc/sys/fs/binfmt_misc
if ! mountpoint -q "$binfmt"; then
  mount -t binfmt_misc binfmt_misc "$binfmt" || {
    echo "platforms: could not mount binfmt_misc on $binfmt"
    exit 1
  }
fi
for t in "${targets[@]}"; do
  q=$(qemu_name "$t")
  [ -n "$q" ] || continue
  if [ ! -e "$binfmt/qemu-$q" ]; then
    update-binfmts --enable "qemu-$q" >/dev/null 2>&1 || update-binfmts --import "qemu-$q"
  fi
  [ "$(head -n 1 "$binfmt/qemu-$q" 2>/dev/null)" = enabled ] || echo 1 >"$binfmt/qemu-$q"
  if [ "$(head -n 1 "$binfmt/qemu-$q" 2>/dev/null)" != enabled ]; then
    echo "platforms: qemu-$q is not registered with binfmt_misc, so $t binaries cannot run"
    exit 1
  fi
done

# --- Work space, and clearing it up whatever happens

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-platforms.XXXXXX")
chmod 755 "$work" # apt in the roots downloads as its own user
pids=()

# Mount points under the work folder, deepest first.
mounts_below() {
  awk -v w="$work/" 'index($5, w) == 1 { print $5 }' /proc/self/mountinfo | sort -r
}

unmount_below() {
  local m
  for m in $(mounts_below); do
    umount "$m" 2>/dev/null || umount -l "$m"
  done
}

cleanup() {
  trap - EXIT INT TERM HUP
  local pid
  for pid in "${pids[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null
  done
  wait 2>/dev/null
  unmount_below
  if [ -n "$(mounts_below)" ]; then
    echo "platforms: could not unmount everything under $work; left it there:"
    mounts_below
    return
  fi
  # No mounts are left, and --one-file-system would stop at any all the same.
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'echo "platforms: interrupted"; exit 130' INT TERM HUP

# The files git tracks, as they are in the work tree (new files once added).
mkdir -p "$work/pkg/Quorvane"
git ls-files -z | xargs -0 cp --parents -t "$work/pkg/Quorvane" || {
  echo "platforms: could not copy the package's files (is this a git checkout?)"
  exit 1
}
cp tools/platforms-grid.R tools/platforms-inputs.bin "$work/pkg/"
cp -r "$work/pkg" "$work/host" # this machine's build compiles in a copy of its own

# --- One target: root, install, grid, tests.  Writes its log to
# $work/<target>.log, the seconds of each step to $work/<target>.times and
# the results to $work/<target>.bin.

# The root's tarball: named after what it holds, so that a change to the
# package list builds a new one.
root_tarball() {
  local key
  key=$(printf '%s\n' "$suite" "$1" "${packages[@]}" | sha256sum | cut -c 1-12)
  echo "$cache/$suite-$1-$key.tar"
}

# The apt sources of this machine, for the roots: deb822 files as they are,
# a one-line sources.list too when it has entries.
mirrors=()
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && mirrors+=("$f")
done
if grep -qE '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list 2>/dev/null; then
  mirrors+=(/etc/apt/sources.list)
fi

step() { # step <target> <name> <seconds>
  echo "$2=$3" >>"$work/$1.times"
}

build_root() {
  local t=$1 tarball=$2 start=$SECONDS
  mkdir -p "$cache" "$work/tmp-$t"
  rm -f "$cache/$suite-$t-"*.tar "$cache/$suite-$t-"*.tar.part
  echo "--- building the $t root from ${mirrors[*]:-the default mirror}"
  # dpkg leaves out what the roots never need: documentation, manual pages
  # and translations (the copyright files stay).
  TMPDIR="$work/tmp-$t" mmdebstrap --mode=root --variant=apt --arch="$t" \
    --format=tar --skip=check/qemu \
    --include="$(
      IFS=,
      echo "${packages[*]}"
    )" \
    --dpkgopt='path-exclude=/usr/share/man/*' \
    --dpkgopt='path-exclude=/usr/share/info/*' \
    --dpkgopt='path-exclude=/usr/share/locale/*' \
    --dpkgopt='path-exclude=/usr/share/doc/*' \
    --dpkgopt='path-include=/usr/share/doc/*/copyright' \
    "$suite" "$tarball.part" "${mirrors[@]}" || return 1
  mv "$tarball.part" "$tarball"
  step "$t" root_built $((SECONDS - start))
}

# in_root <root> <command>: a shell command in the root, as root, with a
# clean environment.
in_root() {
  chroot "$1" /usr/bin/env -i HOME=/root PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin \
    LANG=C.UTF-8 LC_ALL=C.UTF-8 TMPDIR=/tmp MAKEFLAGS=-j2 /bin/sh -c "$2"
}

run_target() {
  local t=$1 start r tarball
  tarball=$(root_tarball "$t")
  r="$work/root-$t"
  if [ -n "${PLATFORMS_REBUILD:-}" ] || [ ! -f "$tarball" ]; then
    build_root "$t" "$tarball" || {
      echo "--- could not build the $t root"
      return 1
    }
  fi

  start=$SECONDS
  mkdir -p "$r"
  tar -C "$r" --numeric-owner -xf "$tarball" || {
    rm -f "$tarball"
    echo "--- the $t root in the cache would not unpack: removed, the next run builds it anew"
    return 1
  }
  cp -r "$work/pkg" "$r/build"
  mkdir -p "$r/build/lib"
  mount -t proc proc "$r/proc" && mount --bind /dev "$r/dev" || return 1
  step "$t" unpack $((SECONDS - start))
  in_root "$r" true || {
    echo "--- this machine cannot run $t binaries"
    return 1
  }

  start=$SECONDS
  echo "--- installing Quorvane in the $t root"
  in_root "$r" 'R CMD INSTALL --no-test-load -l /build/lib /build/Quorvane' || return 1
  step "$t" install $((SECONDS - start))

  start=$SECONDS
  in_root "$r" 'R_LIBS=/build/lib Rscript /build/platforms-grid.R run \
    /build/platforms-inputs.bin /build/results.bin' || return 1
  cp "$r/build/results.bin" "$work/$t.bin"
  step "$t" grid $((SECONDS - start))

  if [[ " $tests_in " == *" $t "* ]]; then
    start=$SECONDS
    echo "--- the test suite in the $t root"
    in_root "$r" 'cd /build/Quorvane && NOT_CRAN=true R_LIBS=/build/lib Rscript tools/run-tests.R' || {
      step "$t" tests_failed $((SECONDS - start))
      return 1
    }
    step "$t" tests $((SECONDS - start))
  fi
  umount "$r/dev" "$r/proc"
}

run_host() {
  local start=$SECONDS
  mkdir -p "$work/host/lib"
  R CMD INSTALL --no-test-load -l "$work/host/lib" "$work/host/Quorvane" || return 1
  step host install $((SECONDS - start))
  start=$SECONDS
  R_LIBS="$work/host/lib" Rscript "$work/host/platforms-grid.R" run \
    "$work/host/platforms-inputs.bin" "$work/host.bin" || return 1
  step host grid $((SECONDS - start))
}

# The seconds of each step of a target, and their sum.
times_of() {
  awk -F= '{ printf "%s %ss  ", $1, $2; s += $2 } END { printf "(%ds)", s }' "$work/$1.times"
}

# --- Every target at once, each in a process group of its own so that an
# interruption can stop it whole.

to_build=()
for t in "${targets[@]}"; do
  [ -z "${PLATFORMS_REBUILD:-}" ] && [ -f "$(root_tarball "$t")" ] || to_build+=("$t")
done
if [ ${#to_build[@]} -gt 0 ]; then
  echo "platforms: building the roots for ${to_build[*]} (from nothing: ten minutes or more for an emulated one)"
fi

total_start=$SECONDS
: >"$work/host.times"
set -m
run_host >"$work/host.log" 2>&1 &
host_pid=$!
pids+=("$host_pid")
declare -A pid_of
for t in "${targets[@]}"; do
  : >"$work/$t.times"
  run_target "$t" >"$work/$t.log" 2>&1 &
  pid_of[$t]=$!
  pids+=("$!")
done
set +m
echo "platforms: ${targets[*]} and this machine under way, in parallel"

failed=0
host_ok=1
if ! wait "$host_pid"; then
  host_ok=0
  failed=1
  echo "--- last lines of the log of this machine's build"
  tail -n 40 "$work/host.log"
fi

summary=("$(printf '%-6s %-7s %-30s %s' host "$([ $host_ok -eq 1 ] && echo ok || echo FAILED)" \
  "this machine, $(uname -m)" "$(times_of host)")")
for t in "${targets[@]}"; do
  wait "${pid_of[$t]}"
  status=$?
  result=ok
  detail="not computed"
  if [ $status -ne 0 ]; then
    result=FAILED
    echo "--- last lines of the $t log"
    tail -n 40 "$work/$t.log"
  fi
  # The results are compared even when a later step, the tests, failed.
  if [ -f "$work/$t.bin" ] && [ $host_ok -eq 1 ]; then
    compare_out=$(Rscript tools/platforms-grid.R compare "$work/host.bin" "$work/$t.bin" "$t" 2>&1)
    compare_status=$?
    echo "--- $t against this machine"
    echo "$compare_out"
    detail=$(echo "$compare_out" | sed -n 's/^platforms-grid: [^:]*: \([0-9]* of [0-9]* values differ\).*/\1/p')
    [ -n "$detail" ] || detail="comparison failed"
    [ $compare_status -eq 0 ] || result=FAILED
  fi
  [ $result = ok ] || failed=1
  times=$(times_of "$t")
  [ -n "$(grep '^root_built=' "$work/$t.times")" ] || times="root cached  $times"
  summary+=("$(printf '%-6s %-7s %-30s %s' "$t" "$result" "$detail" "$times")")
done

pids=()
echo "=== platforms summary ($((SECONDS - total_start))s in all)"
printf '%s\n' "${summary[@]}"
exit $failed
