#!/usr/bin/env bash
# The README's nightly cron line, taken from the README and run as cron
# runs it (/bin/sh, PATH=/usr/bin:/bin and nothing else of this
# environment, the user's home as the current folder, no standard input),
# as the board's user (nobody, when the test runs as root) in a board
# folder of that user's, with a named copy of the program at the line's
# path: after a good run it prints nothing and ends with 0, the bulletin
# carrying the copy's name; after a failed run it prints the report line,
# without a CR, and ends with talvek's status; after a run whose bulletin
# fails talvek-view --check it prints what the check found and ends with
# the check's status.
#
#   tests/setup/cron_line_test.sh SOURCE_DIR TALVEK TALVEK_VIEW
set -euo pipefail
source_dir="${1:?usage: cron_line_test.sh SOURCE_DIR TALVEK TALVEK_VIEW}"
talvek="${2:?}"
talvek_view="${3:?}"
scratch=$(mktemp -d /tmp/talvek-cron-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"
failures=0
fail() { echo "cron_line_test: $*" >&2; failures=$((failures + 1)); }

# The README's one nightly line, in the board user's crontab form: five
# time fields and the command.
line=$(grep -E '^    [0-9]+ [0-9]+ \* \* \* ' "$source_dir/README.md" | grep -- '--check') ||
  { echo "cron_line_test: the README has no nightly cron line that checks the bulletin" >&2; exit 1; }
[ "$(wc -l <<<"$line")" -eq 1 ] || { echo "cron_line_test: the README has more than one such line" >&2; exit 1; }
# The manual gives the very same line.
manual_line=$(grep -E '^[0-9]+ [0-9]+ \* \* \* ' "$source_dir/talvek.1" | sed 's/\\-/-/g; s/\\e/\\/g')
[ "$manual_line" = "${line#    }" ] || fail "the manual's cron line is not the README's: $manual_line"
read -r minute hour day month weekday command <<<"$line"
# cron turns every % of a command into a line end.
[[ "$command" != *%* ]] || fail "the cron line holds a %, which cron turns into a line end"
[[ "$minute$hour" =~ ^[0-9]+$ && "$day$month$weekday" == '***' ]] || fail "the cron line does not run nightly"
for path in /srv/bbs /usr/local/bin/talvek /usr/bin/talvek-view; do
  [[ "$command" == *"$path"* ]] || fail "the cron line does not name $path"
done

# The board user runs it: nobody, when the test can make files for another
# user; the named copy and the viewer are where that user can run them.
board_user=$(id -un)
as_board_user=()
if [ "$(id -u)" -eq 0 ]; then
  board_user=nobody
  as_board_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
fi
mkdir "$scratch/bin" "$scratch/home"
cp "$talvek_view" "$scratch/bin/talvek-view"
board_name="The Night Owl BBS"
"$talvek" --board-name "$board_name" --output "$scratch/bin/talvek" </dev/null >/dev/null
chmod 755 "$scratch/bin/talvek" "$scratch/bin/talvek-view"
command=${command//\/usr\/bin\/talvek-view/$scratch/bin/talvek-view}
command=${command//\/usr\/local\/bin\/talvek/$scratch/bin/talvek}
command=${command//\/srv\/bbs/$scratch/board}

# Runs the line in a fresh copy of the sample board, its log as the board
# wrote it (crlf), converted to LF line ends (lf) or missing, keeping what
# cron would mail (standard output and error apart) and the status.
run_line() {
  rm -rf "$scratch/board"
  cp -r "$source_dir/examples/board" "$scratch/board"
  case "$1" in
    lf) tr -d '\r' <"$source_dir/examples/board/WILDCAT.LOG" >"$scratch/board/WILDCAT.LOG" ;;
    missing) rm "$scratch/board/WILDCAT.LOG" ;;
    long-name) printf '07:10 %s [2400 baud, node 1] - Logged on Mon, 12-14-26\r\n07:12 DROPPING CARRIER\r\n' \
      "$(printf 'N%.0s' $(seq 70))" >"$scratch/board/WILDCAT.LOG" ;;
  esac
  chown -R "$board_user" "$scratch/board" "$scratch/home"
  status=0
  (cd "$scratch/home" && env -i PATH=/usr/bin:/bin SHELL=/bin/sh HOME="$scratch/home" LOGNAME="$board_user" \
    "${as_board_user[@]}" /bin/sh -c "$command") </dev/null >"$scratch/mailed" 2>"$scratch/mailed-errors" || status=$?
}

# Each case: the log, the status, a fragment of what is mailed on standard
# output (empty: nothing at all), and whether standard error stays empty
# too. A log with LF line ends gives a bulletin by the rules, and a
# warning on standard error; a caller's name of 70 bytes puts its line
# past the PC's 80 columns, which the check reports.
cases=(
  "crlf|0||quiet"
  "lf|0||"
  "missing|1|File not found in module TALVEK|"
  "long-name|1|DROPS.BBS:6: reaches column 80|"
)
for case in "${cases[@]}"; do
  IFS='|' read -r log want_status want_mailed quiet <<<"$case"
  what="$log log"
  run_line "$log"
  [ "$status" = "$want_status" ] || fail "$what: the line ended with $status, not $want_status"
  if [ -z "$want_mailed" ]; then
    [ ! -s "$scratch/mailed" ] || fail "$what: a good run mailed: $(head -c 300 "$scratch/mailed")"
    grep -q "Users Who DROP CARRIER on $board_name" "$scratch/board/DROPS.BBS" ||
      fail "$what: the bulletin does not carry the named copy's board name"
    "$talvek_view" --check "$scratch/board/DROPS.BBS" >/dev/null || fail "$what: the bulletin fails the check"
  else
    grep -q -- "$want_mailed" "$scratch/mailed" || fail "$what: '$want_mailed' is not mailed: $(head -c 300 "$scratch/mailed")"
  fi
  [ -z "$quiet" ] || [ ! -s "$scratch/mailed-errors" ] ||
    fail "$what: a good run mailed errors: $(head -c 300 "$scratch/mailed-errors")"
  ! grep -q $'\r' "$scratch/mailed" || fail "$what: what is mailed holds a CR"
  [ -s "$scratch/board/talvek.out" ] || fail "$what: talvek.out does not keep the run's console output"
done

[ "$failures" -eq 0 ] || exit 1
echo "cron_line_test: every case held"
