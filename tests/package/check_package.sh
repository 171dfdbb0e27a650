#!/usr/bin/env bash
# Checks a Debian package of the program: its name and fields, the files it
# holds, that the program it holds runs (--version, with the board name the
# description names), that it makes a copy of itself with another board
# name whose bulletin carries that name, and, for the package make package
# builds, that lintian finds nothing to say at every level.
#
#   tests/package/check_package.sh BUILD_DIR    packs BUILD_DIR into a scratch folder first
#   tests/package/check_package.sh --deb FILE [ARCHITECTURE]
#                                               the package make package built, and lintian on it;
#                                               one for another machine (arm64, armhf) runs under qemu
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
scratch=$(mktemp -d /tmp/talvek-package-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "check_package: $*" >&2; failures=$((failures + 1)); }

architecture=$(dpkg --print-architecture)
if [ "${1:-}" = "--deb" ]; then
  deb=${2:?usage: check_package.sh --deb FILE [ARCHITECTURE]}
  architecture=${3:-$architecture}
  lint=yes
else
  build=${1:?usage: check_package.sh BUILD_DIR | --deb FILE}
  lint=no
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; exit 1; }
  deb="$scratch/out/talvek_1.00-1_$architecture.deb"
fi
[ -f "$deb" ] || { fail "no package $deb"; exit 1; }

[ "$(dpkg-deb -f "$deb" Package)" = talvek ] || fail "Package is not talvek"
[ "$(dpkg-deb -f "$deb" Version)" = 1.00-1 ] || fail "Version is not 1.00-1"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$architecture" ] || fail "Architecture is not $architecture"
[ "$(basename "$deb")" = "talvek_1.00-1_$architecture.deb" ] || fail "the file is named $(basename "$deb")"
# The programs of a package for another machine run under its emulator.
run=()
[ "$architecture" = "$(dpkg --print-architecture)" ] || run=("$source_dir/tools/qemu-run")
dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "Depends does not name libc6"
board_name=$(dpkg-deb -f "$deb" Description | sed -n 's/^ *Board name built in: //p')
[ -n "$board_name" ] || fail "the description does not name the board"

contents=$(dpkg-deb -c "$deb" | awk '{print $1, $6}')
for file in usr/bin/talvek usr/share/man/man1/talvek.1.gz usr/bin/talvek-view usr/share/man/man1/talvek-view.1.gz \
            usr/share/doc/talvek/README.md usr/share/doc/talvek/docs/guards.md usr/share/doc/talvek/copyright \
            usr/share/doc/talvek/changelog.gz \
            usr/share/doc/talvek/changelog.Debian.gz; do
  grep -qx -- "-[rwx-]* ./$file" <<<"$contents" || fail "no file /$file"
done
for program in talvek talvek-view; do
  grep -qx -- "-rwxr-xr-x ./usr/bin/$program" <<<"$contents" || fail "/usr/bin/$program is not 0755"
done

dpkg-deb -x "$deb" "$scratch/root"
for page in talvek talvek-view; do
  cmp -s <(gzip -dc "$scratch/root/usr/share/man/man1/$page.1.gz") "$source_dir/$page.1" ||
    fail "$page.1.gz is not the manual page"
done
mkdir "$scratch/elsewhere"
version=$(cd "$scratch/elsewhere" && "${run[@]}" "$scratch/root/usr/bin/talvek" --version)
expected=$(printf 'TALVEK Version 1.00, for WILDCAT! BBS V3.00\nBoard name: %s' "$board_name")
[ "$version" = "$expected" ] || fail "--version gave: $version"
[ -z "$(ls -A "$scratch/elsewhere")" ] || fail "--version left files behind"
view_version=$("${run[@]}" "$scratch/root/usr/bin/talvek-view" --version)
[ "$view_version" = "talvek-view 1.00" ] || fail "talvek-view --version gave: $view_version"

# A copy named for another board, as a sysop makes it from the installed
# program, and its bulletin on the sample board.
board="$scratch/board"
cp -r "$source_dir/examples/board" "$board"
other="The Night Owl BBS"
(cd "$board" && "${run[@]}" "$scratch/root/usr/bin/talvek" --board-name "$other" --output "$scratch/talvek-named" >/dev/null) ||
  fail "the packed program made no named copy"
[ ! -e "$board/DROPS.BBS" ] || fail "making the copy wrote a bulletin"
if [ -x "$scratch/talvek-named" ]; then
  (cd "$board" && "${run[@]}" "$scratch/talvek-named" >/dev/null) || fail "the named copy's run failed"
  grep -q "Users Who DROP CARRIER on $other  " "$board/DROPS.BBS" || fail "the named copy's bulletin lacks \"$other\""
fi

# The armhf package alone keeps itself off an ARMv6, with the preinst its
# build configured.
dpkg-deb -e "$deb" "$scratch/control"
if [ "$architecture" = armhf ]; then
  if [ -x "$scratch/control/preinst" ]; then
    "$source_dir/tests/package/armhf_preinst_test.sh" "$scratch/control/preinst" "$(dpkg-deb -f "$deb" Version | sed 's/-[^-]*$//')" ||
      fail "the preinst does not keep the package off an ARMv6"
  else
    fail "the armhf package has no preinst that runs"
  fi
elif [ -e "$scratch/control/preinst" ]; then
  fail "a package for $architecture has a preinst"
fi

if [ "$lint" = yes ]; then
  if command -v lintian >/dev/null; then
    # lintian looks for misspelt words in the programs' bytes, and machine
    # code can spell one (imul $1000 reads "IiF ", taken for "If") in one
    # build and not in the next, nor in another machine's: an override of
    # it in the package would go unused there, which lintian reports too.
    # So the one tag is left out here, the programs' texts being compared
    # whole by their tests.
    lintian -EvIL +pedantic --suppress-tags spelling-error-in-binary "$deb" >"$scratch/lintian.log" 2>&1 || true
    if grep -E '^[EWIPX]: ' "$scratch/lintian.log" >&2; then
      fail "lintian reported the tags above"
    fi
  else
    echo "check_package: lintian is not installed (tools/install-packages package); not run"
  fi
fi

[ "$failures" -eq 0 ] && echo "check_package: $(basename "$deb") as expected"
exit "$failures"
