#!/usr/bin/env bash
# Builds the demo for web browsers (WebAssembly) into build/web/site: index.html, the
# programs' .js and .wasm (the demo and the capture tool, plain and vector) and the data.
#
#   scripts/build-web.sh           install what is missing, build
#
# What it does:
#  1. Installs the Debian packages it needs (root or sudo): emscripten, and the tools of
#     the desktop build; adds a deb-src entry for the mirror the machine already uses.
#  2. Builds zlib with emcc from Debian's own source package (emscripten's zlib port would
#     be downloaded). Cached in VT_WEB_CACHE (default ~/.cache/vimbrel-web), keyed on the
#     source version and the compiler. emscripten's own cache of system libraries comes
#     prebuilt with Debian's package; a user who cannot write to it gets a copy there.
#  3. Makes the data with the desktop build's mkdata (build/release unless VT_LINUX_BUILD).
#  4. Configures web/CMakeLists.txt with emcmake into VT_WEB_BUILD (default build/web) and
#     builds it; VT_WEB_VECTOR=0 leaves out the vector programs.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${VT_WEB_BUILD:-$ROOT/build/web}
LINUX_BUILD=${VT_LINUX_BUILD:-$ROOT/build/release}
CACHE=${VT_WEB_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/vimbrel-web}
JOBS=$(nproc 2>/dev/null || echo 2)
VECTOR=${VT_WEB_VECTOR:-1}
case "${1:-}" in
  "") ;;
  *)
    echo "usage: $0" >&2
    exit 2
    ;;
esac

PACKAGES=(emscripten cmake make dpkg-dev libstb-dev)

VT_SCRIPT=build-web
# shellcheck source=scripts/lib.sh
. "$ROOT/scripts/lib.sh"

# emcc needs its own JS modules from Debian's node module folder.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

# emscripten's cache of system libraries: Debian ships it complete (nothing is built into
# it here). emcc locks it for writing, so a user who cannot write there gets a copy.
prepare_em_cache() {
  local version stamp
  [ -w /usr/share/emscripten/cache ] && return 0
  export EM_CACHE=$CACHE/emcache
  version=$(dpkg-query -W -f='${Version}' emscripten)
  stamp=$EM_CACHE/.debian-version
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version" ]; then return 0; fi
  rm -rf "$EM_CACHE"
  mkdir -p "$EM_CACHE"
  cp -a /usr/share/emscripten/cache/. "$EM_CACHE/"
  rm -f "$EM_CACHE/cache.lock"
  echo "$version" >"$stamp"
}

# zlib's source as apt fetches it into $1: the candidate version, else the installed one
# (a security mirror's newest source may be missing). Prints the version.
fetch_zlib() {
  local dir=$1 v dsc
  for v in "" "=$(dpkg-query -W -f='${source:Version}' zlib1g 2>/dev/null)"; do
    rm -rf "${dir:?}"/*
    if (cd "$dir" && "${APT[@]}" source -qq "zlib$v" >/dev/null 2>&1); then
      dsc=$(find "$dir" -maxdepth 1 -name 'zlib_*.dsc' -printf '%f\n' | head -n 1)
      dsc=${dsc#zlib_}
      echo "${dsc%.dsc}"
      return 0
    fi
  done
  return 1
}

# Keyed on the source version apt would give and the compiler.
zlib_prefix() {
  local version key
  version=$("${APT[@]}" -qq --print-uris source zlib 2>/dev/null | awk '$2 ~ /\.dsc$/ { print $2; exit }')
  version=${version#zlib_}
  version=${version%.dsc}
  [ -n "$version" ] || return 1
  key=$(printf '%s\n' "$version" "$(emcc -dumpversion)" | sha1sum | cut -c1-10)
  echo "$CACHE/zlib-$key"
}

build_zlib() {
  local tmp dir version
  ZLIB_PREFIX=$(zlib_prefix) || { $SUDO "${APT[@]}" update -qq && ZLIB_PREFIX=$(zlib_prefix); } ||
    fail "apt-get cannot find the source package zlib"
  [ -f "$ZLIB_PREFIX/.complete" ] && return 0

  tmp=$CACHE/tmp-zlib-$$
  rm -rf "$CACHE"/tmp-zlib-* "$ZLIB_PREFIX"
  mkdir -p "$tmp" "$ZLIB_PREFIX/include" "$ZLIB_PREFIX/lib"
  version=$(fetch_zlib "$tmp") || fail "apt-get source zlib failed"
  echo "Building zlib $version with emcc into $ZLIB_PREFIX"
  dir=$(find "$tmp" -mindepth 1 -maxdepth 1 -type d -name 'zlib-*' | head -n 1)
  [ -n "$dir" ] || fail "no zlib source folder in $tmp"
  (
    cd "$dir"
    objs=()
    # The library's own sources, as its Makefile lists them; gz* need unistd.h.
    for f in adler32 crc32 deflate infback inffast inflate inftrees trees zutil compress \
      uncompr gzclose gzlib gzread gzwrite; do
      emcc -O2 -DHAVE_UNISTD_H -DHAVE_STDARG_H -c "$f.c" -o "$f.o"
      objs+=("$f.o")
    done
    emar rcs "$ZLIB_PREFIX/lib/libz.a" "${objs[@]}"
    cp zlib.h zconf.h "$ZLIB_PREFIX/include/"
  ) || fail "zlib build failed"
  rm -rf "$tmp"
  echo "$version" >"$ZLIB_PREFIX/debian-version"
  touch "$ZLIB_PREFIX/.complete"
}

# The desktop build makes the data (and later the reference captures).
build_linux_reference() {
  local targets=(vimbrel_data vimbrel-capture)
  cmake -S "$ROOT" -B "$LINUX_BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$LINUX_BUILD" -j"$JOBS" --target "${targets[@]}"
  [ -f "$LINUX_BUILD/zededida.dat" ] || fail "no zededida.dat in $LINUX_BUILD"
}

build_web() {
  local vec=ON
  [ "$VECTOR" = 1 ] || vec=OFF
  if [ -f "$BUILD/CMakeCache.txt" ] && ! grep -qx "VT_ZLIB_PREFIX:PATH=$ZLIB_PREFIX" "$BUILD/CMakeCache.txt"; then
    rm -f "$BUILD/CMakeCache.txt"
  fi
  emcmake cmake -S "$ROOT/web" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release \
    -DVT_ZLIB_PREFIX:PATH="$ZLIB_PREFIX" -DVT_WEB_VECTOR=$vec >/dev/null
  cmake --build "$BUILD" -j"$JOBS"
  cp "$ROOT/web/index.html" "$BUILD/site/index.html"
  cp "$LINUX_BUILD/zededida.dat" "$BUILD/site/zededida.dat"
}

mkdir -p "$CACHE"
step "Web: packages, emscripten's cache and zlib"
install_packages
ensure_deb_src
exec 9>"$CACHE/.lock"
flock 9
prepare_em_cache
build_zlib

step "Web: data from the desktop build"
build_linux_reference

step "Web: build"
build_web
ls -l "$BUILD/site"
