#!/usr/bin/env bash
# tools/run-suites, make test's runner, over suites made up for the test:
# a suite's output stays in its log unless it fails (and then only the end
# of it, a fuzz target's progress left out), every suite runs whatever
# failed before it, none can read the runner's standard input, the closing
# lines count every suite, and a failure makes the status 1.
#
#   tests/tools/run_suites_test.sh SOURCE_DIR
set -euo pipefail
run_suites="${1:?usage: run_suites_test.sh SOURCE_DIR}/tools/run-suites"
scratch=$(mktemp -d /tmp/talvek-run-suites-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "run_suites_test: $*" >&2; failures=$((failures + 1)); }

# Runs the runner with the suites given, standard input holding a line, and
# keeps its status, its output and its last line.
run() {
  status=0
  printf 'a line a suite must not read\n' | "$run_suites" --logs "$scratch/logs" "$@" >"$scratch/out" 2>&1 ||
    status=$?
  last=$(tail -n 1 "$scratch/out")
}

# Each case: the suites, the status, the last line, and the closing counts.
# A suite that passes prints a line that must never reach the terminal.
quiet='echo progress-of-a-passing-suite'
loud='echo "#1234 NEW cov: 5"; echo the-cause-of-failure; exit 3'
logs="$scratch/logs"
cases=(
  "0|make test: 2 suites, 0 failed|suites: 2 passed, 0 failed|one=$quiet|two=$quiet"
  "1|make test: 3 suites, 1 failed: two ($logs/two.log)|suites: 2 passed, 1 failed|one=$quiet|two=$loud|three=$quiet"
  "1|make test: 2 suites, 2 failed: one ($logs/one.log) two ($logs/two.log)|suites: 0 passed, 2 failed|one=$loud|two=$loud"
  "0|make test: 1 suites, 0 failed|suites: 1 passed, 0 failed|stdin=! read -r line"
)
for case in "${cases[@]}"; do
  IFS='|' read -r want_status want_last want_counts suites_text <<<"$case"
  IFS='|' read -r -a suites <<<"$suites_text"
  run "${suites[@]}"
  [ "$status" = "$want_status" ] || fail "$suites_text: status $status, not $want_status"
  [ "$last" = "$want_last" ] || fail "$suites_text: last line '$last', not '$want_last'"
  [ "$(tail -n 2 "$scratch/out" | head -n 1)" = "$want_counts" ] || fail "$suites_text: no '$want_counts' before the last line"
  ! grep -q progress-of-a-passing-suite "$scratch/out" || fail "$suites_text: a suite's progress reached the terminal"
  ! grep -q '#1234 NEW' "$scratch/out" || fail "$suites_text: a fuzz target's progress reached the terminal"
  for suite in "${suites[@]}"; do
    name=${suite%%=*}
    # Every suite ran, and its log holds what it wrote.
    case "$suite" in
      *progress-of-a-passing-suite*) grep -q progress-of-a-passing-suite "$logs/$name.log" ||
        fail "$suites_text: $name's log does not hold its output" ;;
    esac
    # A failed suite's line names its log, and the cause follows it.
    if [[ "$suite" == *the-cause-of-failure* ]]; then
      grep -A 3 "FAILED  $name " "$scratch/out" | grep -q the-cause-of-failure ||
        fail "$suites_text: the end of $name's log is not shown after its line"
      grep -q "FAILED  $name .*$logs/$name.log\$" "$scratch/out" || fail "$suites_text: $name's line does not name its log"
    fi
  done
done

# The tests CTest counted in a suite are added up on its line.
run "counted=echo '100% tests passed, 0 tests failed out of 12'; echo '100% tests passed, 0 tests failed out of 30'"
grep -q "passed  counted .* 42 tests  $logs/counted.log\$" "$scratch/out" || fail "the tests of two CTest runs are not added up"

# A suite that is not NAME=COMMAND runs nothing.
run "ran=touch $scratch/ran" "no-command"
[ "$status" = 2 ] || fail "a suite with no command gives status $status, not 2"
[ ! -e "$scratch/ran" ] || fail "a suite ran beside one with no command"

[ "$failures" -eq 0 ] || exit 1
echo "run_suites_test: every case held"
