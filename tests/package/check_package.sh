#!/usr/bin/env bash
# Builds the Debian package from a configured build folder into a scratch
# folder and checks it: its name and fields, the files it holds, and that
# the program it holds runs (--version, with the board name built in).
#
#   tests/package/check_package.sh BUILD_DIR BOARD_NAME
set -euo pipefail
build=${1:?usage: check_package.sh BUILD_DIR BOARD_NAME}
board_name=${2?usage: check_package.sh BUILD_DIR BOARD_NAME}
scratch=$(mktemp -d /tmp/talvek-package-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "check_package: $*" >&2; failures=$((failures + 1)); }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; exit 1; }
deb="$scratch/out/talvek_1.00-1_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { ls "$scratch/out" >&2; fail "no $(basename "$deb")"; exit 1; }

[ "$(dpkg-deb -f "$deb" Package)" = talvek ] || fail "Package is not talvek"
[ "$(dpkg-deb -f "$deb" Version)" = 1.00-1 ] || fail "Version is not 1.00-1"
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "Depends does not name libc6"
dpkg-deb -f "$deb" Description | grep -qF "Board name built in: $board_name" ||
  fail "the description does not name the board"

contents=$(dpkg-deb -c "$deb" | awk '{print $1, $6}')
for file in usr/bin/talvek usr/share/man/man1/talvek.1 usr/bin/talvek-view usr/share/man/man1/talvek-view.1 \
            usr/share/doc/talvek/README.md usr/share/doc/talvek/copyright; do
  grep -qx -- "-[rwx-]* ./$file" <<<"$contents" || fail "no file /$file"
done
for program in talvek talvek-view; do
  grep -qx -- "-rwxr-xr-x ./usr/bin/$program" <<<"$contents" || fail "/usr/bin/$program is not 0755"
done

dpkg-deb -x "$deb" "$scratch/root"
mkdir "$scratch/elsewhere"
version=$(cd "$scratch/elsewhere" && "$scratch/root/usr/bin/talvek" --version)
expected=$(printf 'TALVEK Version 1.00, for WILDCAT! BBS V3.00\nBoard name: %s' "$board_name")
[ "$version" = "$expected" ] || fail "--version gave: $version"
[ -z "$(ls -A "$scratch/elsewhere")" ] || fail "--version left files behind"
view_version=$("$scratch/root/usr/bin/talvek-view" --version)
[ "$view_version" = "talvek-view 1.0" ] || fail "talvek-view --version gave: $view_version"

[ "$failures" -eq 0 ] && echo "check_package: $(basename "$deb") as expected"
exit "$failures"
