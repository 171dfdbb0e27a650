#!/usr/bin/env bash
# make bench: talvek on generated board logs, side by side with what a sysop
# would use instead (grep finding the lines, the mawk one-liner doing the
# same pairing, a plain native scan), on the same files in the same run.
# Checks that talvek's bulletin agrees with the one-liner's pairs, then
# prints a Markdown table of medians, rates, ratios and peak memory, and the
# goals met or missed; at the end it runs the micro-benchmarks briefly.
#
#   bench/run_bench.sh BUILD_DIR      (the bench preset's build, build/bench)
#
# BENCH_RUNS (default 7) sets the timed runs per program, after one warm-up;
# BENCH_MICRO=0 leaves out the micro-benchmarks. The logs are kept in
# BUILD_DIR/logs and made again only when missing or of the wrong size.
set -euo pipefail
export LC_ALL=C

build=$(cd "${1:?usage: run_bench.sh BUILD_DIR}" && pwd)
runs=${BENCH_RUNS:-7}
talvek=$build/talvek
gen_log=$build/gen_log
native_scan=$build/native_scan
micro=$build/talvek_bench
logs=$build/logs
results=$build/bench-results.md

readonly session_marker='] - '
readonly drop_marker='DROPPING CARRIER'
readonly mawk_pairs='BEGIN{RS="\r\n"} index($0,"] - "){s=$0} index($0,"DROPPING CARRIER"){print s; print $0}'
readonly mib=1048576
# The project's goals for talvek (docs/performance.md, "Against our goals"):
# the whole run against grep counting one string, against wc -l, against
# the mawk one-liner, and on the all-drops log against the native scan
# followed by a cp of its pairs.
readonly max_vs_grep_one=0.45
readonly max_vs_wc=1.1
readonly min_vs_mawk=8.0
readonly max_vs_native_cp=1.0
readonly max_rss_kib=4096
# talvek --report against the run it reads alike, on the usual 1 GiB log.
readonly max_report_vs_run=2.0
# The flush of the new bulletin and its folder against the whole run on the
# usual 1 GiB log.
readonly max_flush_share=0.10
readonly rss_same_kib=256

for tool in "$talvek" "$gen_log" "$native_scan" "$micro"; do
  [ -x "$tool" ] || { echo "run_bench.sh: $tool is missing; build the bench preset first" >&2; exit 1; }
done
missing=()
command -v mawk >/dev/null || missing+=(mawk)
command -v strace >/dev/null || missing+=(strace)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  else
    echo "run_bench.sh: please install ${missing[*]} (apt-get install ${missing[*]})" >&2
    exit 1
  fi
fi

scratch=$(mktemp -d /tmp/talvek-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# ---------------------------------------------------------------- logs

# The generator stops at the first line end at or after the size asked, so
# a log of the right size is a little longer, never shorter.
has_size() {
  local file=$1 bytes=$2 actual
  [ -f "$file" ] || return 1
  actual=$(stat -c %s "$file")
  [ "$actual" -ge "$bytes" ] && [ "$actual" -lt $((bytes + 4096)) ]
}

size_bytes() {
  case $1 in
    *G) echo $(( ${1%G} << 30 )) ;;
    *M) echo $(( ${1%M} << 20 )) ;;
  esac
}

# make_log NAME SIZE DROP_RATE
make_log() {
  local file=$logs/$1 bytes
  bytes=$(size_bytes "$2")
  if ! has_size "$file" "$bytes"; then
    echo "generating $file ($2, drop rate $3)" >&2
    "$gen_log" --bytes "$2" --seed 1 --drop-rate "$3" --out "$file"
  fi
}

mkdir -p "$logs"
make_log log10m.txt 10M 0.081
make_log log100m.txt 100M 0.081
make_log log1g.txt 1G 0.081
make_log half1g.txt 1G 0.5
make_log drops1g.txt 1G 1.0

# ---------------------------------------------------------------- timing

# time_run KEY DIR OUT COMMAND...: one timed run of COMMAND in DIR with its
# standard output to OUT. Its wall seconds join samples[KEY]; rss[KEY]
# keeps the largest peak resident size.
declare -A samples median rss
start_cost=0
time_run() {
  local key=$1 dir=$2 out=$3 start end kib
  shift 3
  # Output an earlier run left for the disk is written out first, so that
  # it is not written out during this one.
  sync
  start=$EPOCHREALTIME
  (cd "$dir" && /usr/bin/time -f %M -o "$scratch/rss" "$@" </dev/null >"$out")
  end=$EPOCHREALTIME
  samples[$key]+="$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }') "
  kib=$(tail -n 1 "$scratch/rss")
  [ "$kib" -gt "${rss[$key]:-0}" ] && rss[$key]=$kib
  return 0
}

# measure ROUND KEY...: ROUND runs each program of KEY... once. It runs once
# as a warm-up and then $runs times, the programs taking turns, so that a
# burst of load elsewhere on the machine falls on all of them alike. Leaves
# in median[KEY] the median seconds less the cost of starting a command.
# (ROUND sees the caller's variables, so none here may share their names.)
measure() {
  local round=$1 timed run
  shift
  "$round"
  for timed; do samples[$timed]=; rss[$timed]=0; done
  for ((run = 0; run < runs; run++)); do "$round"; done
  for timed; do
    median[$timed]=$(printf '%s\n' ${samples[$timed]} | sort -n |
      awk -v start_cost="$start_cost" '{ t[NR] = $1 } END { printf "%.4f", t[int((NR + 1) / 2)] - start_cost }')
  done
}

calc() {
  awk "BEGIN { printf \"%.${2:-2}f\", $1 }"
}

# ---------------------------------------------------------------- agreement

# The bulletin's lines from the SINCE line on, without the rule under it,
# as talvek would write them from the one-liner's pairs: the same user
# lines (name from the seventh byte to the first "[", no line for
# "[WC1000]", fill to column 32), the same since-date and the same total.
# The generated names hold printable bytes only, so every byte takes a column.
expected_from_pairs() {
  local pairs=$1
  mawk -v head="$scratch/exp.head" -v tail="$scratch/exp.tail" '
    function spaces(n) { return sprintf("%" n "s", "") }
    BEGIN { ORS = ""; split("Sun, Mon, Tue, Wed, Thu, Fri, Sat,", days, " ") }
    {
      line = $0
      for (d = 1; !dated && d <= 7; d++) {
        if (index(line, days[d])) {
          dated = 1
          since = length(line) <= 13 ? line : substr(line, length(line) - 12)
        }
      }
      if (length(line) < 7) next
      rest = substr(line, 7)
      bracket = index(rest, "[")
      if (bracket == 0 || index(line, "[WC1000]")) next
      name = " " substr(rest, 1, bracket - 1)
      column = 12 + length(name)
      fill = column <= 31 ? spaces(31 - column) : "\r\n" spaces(31)
      date = length(line) <= 8 ? line : substr(line, length(line) - 7)
      print spaces(12) name fill " DROPPED CARRIER at: " substr(line, 1, 5) " ON " date "\r\n"
      count++
    }
    END {
      print spaces(30) "SINCE: " since "\r\n" > head
      print " \r\n" spaces(12) "Total users DROPPING CARRIER:  " count + 0 " \r\n@PAUSE@\r\n" > tail
    }' "$pairs" >"$scratch/exp.body"
  cat "$scratch/exp.head" "$scratch/exp.body" "$scratch/exp.tail"
}

declare -A agrees users drops report_drops
check_agreement() {
  local key=$1 dir=$2 pairs=$3 native_pairs=$4
  drops[$key]=$(($(wc -l <"$pairs") / 2))
  expected_from_pairs "$pairs" >"$scratch/expected"
  sed -n '4p;6,$p' "$dir/drops.bbs" >"$scratch/actual"
  users[$key]=$(grep -a -o 'CARRIER:  [0-9]*' "$dir/drops.bbs" | awk '{ print $2 }')
  if cmp -s "$scratch/expected" "$scratch/actual" && tr -d '\r' <"$native_pairs" | cmp -s - "$pairs"; then
    agrees[$key]=yes
  else
    agrees[$key]=NO
    cmp "$scratch/expected" "$scratch/actual" >&2 || true
  fi
  # The drop report's drops are the work file's pairs.
  report_drops[$key]=$(sed -n 's/^Sessions: [0-9,]*   Drops: \([0-9,]*\) .*/\1/p' "$scratch/$key.report" | tr -d ,)
  if [ "${report_drops[$key]}" != "${drops[$key]}" ]; then
    agrees[$key]=NO
    echo "run_bench.sh: the report of $key counts ${report_drops[$key]} drops, the work file ${drops[$key]}" >&2
  fi
}

# ---------------------------------------------------------------- runs

# One round over a log: bench_log's key, log and board are in scope.
log_round() {
  time_run "$key.cat" "$scratch" /dev/null cat "$log"
  time_run "$key.native" "$scratch" /dev/null "$native_scan" "$log" "$scratch/$key.native-pairs"
  # The floor of the whole job: the native scan, then its pairs read back
  # and written out again as the bulletin stage reads and writes about as much.
  time_run "$key.nativecp" "$scratch" /dev/null \
    sh -c "\"\$0\" \"\$1\" \"\$2\" && cp \"\$2\" \"\$2.copy\"" "$native_scan" "$log" "$scratch/$key.floor-pairs"
  # grep writes to a file: with its output on /dev/null it stops at the first
  # match. The yardstick is grep printing the lines it finds; counting them
  # (-c) is faster still and is shown beside it.
  time_run "$key.grep" "$scratch" "$scratch/$key.grep-lines" grep -F -e "$session_marker" -e "$drop_marker" "$log"
  time_run "$key.grepc" "$scratch" "$scratch/$key.grep-count" grep -c -F -e "$session_marker" -e "$drop_marker" "$log"
  time_run "$key.grepone" "$scratch" "$scratch/$key.grep-one" grep -c -F "$drop_marker" "$log"
  time_run "$key.wc" "$scratch" "$scratch/$key.wc" wc -l "$log"
  time_run "$key.mawk" "$scratch" "$scratch/$key.mawk-pairs" mawk "$mawk_pairs" "$log"
  time_run "$key.talvek" "$board" /dev/null setsid "$talvek"
  time_run "$key.report" "$board" "$scratch/$key.report" "$talvek" --report
}

# A board directory whose talvek.cfg names the log by a short link (the
# full form of a path is at most 129 characters).
make_board() {
  mkdir -p "$2"
  ln -s "$1" "$2/bbs.log"
  printf 'bbs.log\r\ndrops.bbs\r\n' >"$2/talvek.cfg"
}

# bench_log KEY LOG: every program on one log. talvek runs in a session of
# its own, so that clearing the screen cannot reach the terminal the table
# goes to.
bench_log() {
  local key=$1 log=$logs/$2 board=$scratch/board-$1
  make_board "$log" "$board"
  echo "timing $2" >&2
  measure log_round "$key".{cat,wc,native,nativecp,grep,grepc,grepone,mawk,talvek,report}
  check_agreement "$key" "$board" "$scratch/$key.mawk-pairs" "$scratch/$key.native-pairs"
}

# The subshell, /usr/bin/time and the exec weigh a few milliseconds, which
# would bend the 100 MiB figures; they are measured once and taken off.
start_round() { time_run start "$scratch" /dev/null true; }
measure start_round start
start_cost=${median[start]}

bench_log 1g log1g.txt
bench_log 100m log100m.txt
bench_log half half1g.txt
bench_log drops drops1g.txt

# Memory at a tenth of the middle size: talvek alone.
make_board "$logs/log10m.txt" "$scratch/board-10m"
small_round() { time_run 10m.talvek "$scratch/board-10m" /dev/null setsid "$talvek"; }
measure small_round 10m.talvek

# What writing the all-drops work file costs by itself: its bytes copied
# to a new file.
work_bytes=$(stat -c %s "$scratch/drops.native-pairs")
write_round() { time_run drops.write "$scratch" /dev/null cp "$scratch/drops.native-pairs" "$scratch/write-floor"; }
measure write_round drops.write

# What the run's flush of the new bulletin (before its rename) and of the
# folder (after it) costs: the seconds spent in those two fsync calls, as
# strace times them, in runs on the usual log; the median of $runs runs.
flush_seconds() {
  local trace=$scratch/fsync.trace
  (cd "$scratch/board-1g" && strace -f -T -e trace=fsync -o "$trace" setsid "$talvek" </dev/null >/dev/null)
  grep -o '<[0-9.]*>$' "$trace" | tr -d '<>' | awk '{ t += $1 } END { printf "%.4f\n", t }'
}
sync
median[1g.flush]=$(for ((run = 0; run < runs; run++)); do sync; flush_seconds; done | sort -n |
  awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }')

# ---------------------------------------------------------------- table

mib_of() { calc "$(stat -c %s "$1") / $mib" 1; }

declare -A label=(
  [cat]='`cat log > /dev/null` (the floor)'
  [native]='native scan: 64 KiB reads, `memchr` for CR, `find` for both markers'
  [nativecp]='native scan, then `cp` of its pairs (the floor of scan and bulletin)'
  [grep]='`grep -F -e "] - " -e "DROPPING CARRIER"` (finds the lines only, no pairing)'
  [grepc]='`grep -c -F -e "] - " -e "DROPPING CARRIER"` (counts the lines only)'
  [grepone]='`grep -c -F "DROPPING CARRIER"` (one string, counting only)'
  [wc]='`wc -l` (one pass that looks at every byte)'
  [mawk]='`mawk` one-liner (`RS="\r\n"`, `index()` for both markers)'
  [talvek]='**talvek**, the whole run'
  [report]='**talvek --report**, the drop report of the same log (text)'
)

table_for() {
  local key=$1 title=$2 log=$3 bytes program t
  bytes=$(stat -c %s "$log")
  echo
  echo "### $title ($(mib_of "$log") MiB)"
  echo
  echo "| program doing the same job | median s | MiB/s | × grep | × mawk | peak RSS KiB |"
  echo "|---|---:|---:|---:|---:|---:|"
  for program in cat wc native nativecp grep grepc grepone mawk talvek report; do
    t=${median[$key.$program]}
    echo "| ${label[$program]} | $t | $(calc "$bytes / $mib / $t" 0) | $(calc "$t / ${median[$key.grep]}") |" \
         "$(calc "$t / ${median[$key.mawk]}") | ${rss[$key.$program]} |"
  done
}

# spread KEY YARDSTICK: the least and the greatest ratio of KEY's time to
# YARDSTICK's over the rounds, each round's runs taken side by side.
spread() {
  paste -d ' ' <(printf '%s\n' ${samples[$1]}) <(printf '%s\n' ${samples[$2]}) |
    awk -v start_cost="$start_cost" '{ r = ($1 - start_cost) / ($2 - start_cost); if (NR == 1 || r < lo) lo = r; if (NR == 1 || r > hi) hi = r }
      END { printf "%.2f to %.2f", lo, hi }'
}

# inverse_spread KEY YARDSTICK: the same for how many times faster KEY is.
inverse_spread() {
  paste -d ' ' <(printf '%s\n' ${samples[$1]}) <(printf '%s\n' ${samples[$2]}) |
    awk -v start_cost="$start_cost" '{ r = ($2 - start_cost) / ($1 - start_cost); if (NR == 1 || r < lo) lo = r; if (NR == 1 || r > hi) hi = r }
      END { printf "%.2f to %.2f", lo, hi }'
}

verdict() {
  if awk "BEGIN { exit !($1) }"; then echo met; else echo '**missed**'; fi
}

report() {
  local t1g=${median[1g.talvek]} t100m=${median[100m.talvek]} td=${median[drops.talvek]} th=${median[half.talvek]}
  local t10m=${median[10m.talvek]}
  local s1g s100m s10m sd predicted_100m predicted_half native_half lines_1g sessions_1g
  lines_1g=$(awk '{ print $1 }' "$scratch/1g.wc")
  sessions_1g=$(( $(cat "$scratch/1g.grep-count") - $(cat "$scratch/1g.grep-one") ))
  s1g=$(stat -c %s "$logs/log1g.txt")
  s100m=$(stat -c %s "$logs/log100m.txt")
  sd=$(stat -c %s "$logs/drops1g.txt")
  s10m=$(stat -c %s "$logs/log10m.txt")
  # Linear in size: a run costs a little to start and to end whatever the
  # log, and the rest in step with its bytes, so the 100 MiB time is taken
  # against the straight line through the 10 MiB and the 1 GiB times.
  predicted_100m=$(calc "$t10m + ($t1g - $t10m) * ($s100m - $s10m) / ($s1g - $s10m)" 4)
  # Linear in drops: the half-drops time as the line through the usual and
  # the all-drops time predicts it from the drop counts. Half the sessions
  # dropping at random is the hardest log for a processor's branch
  # prediction, whatever reads it: the native scan's own distance from its
  # line on the same logs is shown beside it.
  predicted_half=$(calc "$t1g + ($td - $t1g) * (${drops[half]} - ${drops[1g]}) / (${drops[drops]} - ${drops[1g]})" 3)
  native_half=$(calc "${median[half.native]} / (${median[1g.native]} + (${median[drops.native]} - ${median[1g.native]}) * (${drops[half]} - ${drops[1g]}) / (${drops[drops]} - ${drops[1g]}))")

  echo "## talvek benchmark, $(date -u +%Y-%m-%d)"
  echo
  echo "Median of $runs runs after one warm-up, page cache warm, wall-clock seconds less $(calc "$start_cost * 1000" 1) ms" \
       "for starting a command."
  echo "Machine: $(nproc) CPUs, $(grep -m 1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), Linux $(uname -r)."
  table_for 1g "Generated log, 8.1% of sessions dropped" "$logs/log1g.txt"
  table_for 100m "Generated log, a tenth of the size" "$logs/log100m.txt"
  table_for half "Generated log, half the sessions dropped" "$logs/half1g.txt"
  table_for drops "Generated log, every session dropped" "$logs/drops1g.txt"
  echo
  echo "Drops (pairs in the work file): ${drops[1g]}, ${drops[100m]}, ${drops[half]} and ${drops[drops]}."
  echo "The all-drops work file is $(calc "$work_bytes / $mib" 1) MiB; \`cp\` alone copies it in ${median[drops.write]} s" \
       "($(calc "$work_bytes / $mib / ${median[drops.write]}" 0) MiB/s). Over the usual 1 GiB log, talvek's all-drops run" \
       "takes $(calc "$td - $t1g") s more: $(calc "$work_bytes / $mib / ($td - $t1g)" 0) MiB/s of work file, written," \
       "read back and turned into a bulletin of $(mib_of "$scratch/board-drops/drops.bbs") MiB."
  echo
  echo "Bulletin agrees with the mawk one-liner's pairs (user lines, since-date, total), and the report's drops with the work file's pairs:" \
       "1 GiB ${agrees[1g]} (${users[1g]} users), 100 MiB ${agrees[100m]} (${users[100m]} users)," \
       "half drops ${agrees[half]} (${users[half]} users), all drops ${agrees[drops]} (${users[drops]} users)."
  echo
  echo "### Goals"
  echo
  echo "| goal | measured | |"
  echo "|---|---|---|"
  echo "| talvek ≤ ${max_vs_grep_one}× \`grep -c -F \"DROPPING CARRIER\"\`, 1 GiB | $(calc "$t1g / ${median[1g.grepone]}")× (runs: $(spread 1g.talvek 1g.grepone)) | $(verdict "$t1g <= $max_vs_grep_one * ${median[1g.grepone]}") |"
  echo "| talvek ≤ ${max_vs_wc}× \`wc -l\`, 1 GiB | $(calc "$t1g / ${median[1g.wc]}")× (runs: $(spread 1g.talvek 1g.wc)) | $(verdict "$t1g <= $max_vs_wc * ${median[1g.wc]}") |"
  echo "| talvek ≥ ${min_vs_mawk}× faster than mawk, 1 GiB (a session in every $(calc "$lines_1g / $sessions_1g" 1) lines) | $(calc "${median[1g.mawk]} / $t1g")× (runs: $(inverse_spread 1g.talvek 1g.mawk)) | $(verdict "${median[1g.mawk]} >= $min_vs_mawk * $t1g") |"
  echo "| talvek ≥ ${min_vs_mawk}× faster than mawk, 100 MiB | $(calc "${median[100m.mawk]} / $t100m")× (runs: $(inverse_spread 100m.talvek 100m.mawk)) | $(verdict "${median[100m.mawk]} >= $min_vs_mawk * $t100m") |"
  echo "| all drops: ≤ ${max_vs_native_cp}× the native scan and \`cp\` of its pairs | $(calc "$td / ${median[drops.nativecp]}")× (runs: $(spread drops.talvek drops.nativecp); $(calc "$sd / $mib / $td" 0) MiB/s of log) | $(verdict "$td <= $max_vs_native_cp * ${median[drops.nativecp]}") |"
  echo "| (beside them: talvek against grep -F of both markers printing the lines, and against the native scan, 1 GiB) | $(calc "$t1g / ${median[1g.grep]}")× and $(calc "$t1g / ${median[1g.native]}")× | |"
  echo "| peak RSS ≤ $max_rss_kib KiB, 10 MiB and 1 GiB alike | ${rss[10m.talvek]} and ${rss[1g.talvek]} KiB | $(verdict "${rss[10m.talvek]} <= $max_rss_kib && ${rss[1g.talvek]} <= $max_rss_kib && ${rss[1g.talvek]} - ${rss[10m.talvek]} <= $rss_same_kib && ${rss[10m.talvek]} - ${rss[1g.talvek]} <= $rss_same_kib") |"
  echo "| time linear in size: 100 MiB time on the line through the 10 MiB and 1 GiB times ($t10m s and $t1g s), $predicted_100m s within 20% | $t100m s ($(calc "$t100m / $predicted_100m")×) | $(verdict "$t100m >= 0.8 * $predicted_100m && $t100m <= 1.25 * $predicted_100m") |"
  echo "| time linear in drops: half-drops time on the line through the usual and all-drops times, $predicted_half s within 25% (the native scan: $native_half× its line) | $th s ($(calc "$th / $predicted_half")×) | $(verdict "$th >= 0.8 * $predicted_half && $th <= 1.25 * $predicted_half") |"
  local flush=${median[1g.flush]}
  echo "| flush of the new bulletin ($(mib_of "$scratch/board-1g/drops.bbs") MiB) and its folder ≤ $(calc "$max_flush_share * 100" 0)% of the run, 1 GiB | $flush s ($(calc "100 * $flush / $t1g" 1)%) | $(verdict "$flush <= $max_flush_share * $t1g") |"
  echo "| talvek --report ≤ ${max_report_vs_run}× the run, 1 GiB | $(calc "${median[1g.report]} / $t1g")× (runs: $(spread 1g.report 1g.talvek); ${median[1g.report]} s) | $(verdict "${median[1g.report]} <= $max_report_vs_run * $t1g") |"
  echo "| bulletin agrees with the one-liner | ${agrees[1g]}, ${agrees[100m]}, ${agrees[half]}, ${agrees[drops]} | $(verdict "\"$(all_agree)\" == \"yes\"") |"
}

all_agree() {
  [ "${agrees[1g]}${agrees[100m]}${agrees[half]}${agrees[drops]}" = yesyesyesyes ] && echo yes || echo no
}

# ---------------------------------------------------------------- hostile shapes

# Logs of one shape each, 1 GiB, made to trip a scan that looks back or
# starts again: talvek against wc -l on the same file, or, where nearly
# every line is a drop and the run writes about twice the log, against cat
# writing the log out twice. BENCH_SHAPE_RUNS (default 3) timed runs each;
# BENCH_SHAPES=0 leaves them out.
gen_shape=$build/gen_shape
readonly max_shape_vs_anchor=4.0 max_drop_shape_vs_cat_twice=2.5
shape_runs=${BENCH_SHAPE_RUNS:-3}
declare -A shape_anchor=(
  [empty_lines]=wc [lone_crs]=wc [nul_padded]=wc [full_of_p]=wc [near_misses]=wc [lines_at_the_limit]=wc
  [session_lines]=wc [block_end_empties]=wc [drop_lines]=cat2 [session_and_drop]=cat2
)
readonly shape_order="empty_lines block_end_empties lone_crs nul_padded full_of_p near_misses lines_at_the_limit session_lines drop_lines session_and_drop"

shape_round() {
  if [ "${shape_anchor[$shape]}" = wc ]; then
    time_run "shape.$shape.anchor" "$scratch" /dev/null wc -l "$log"
  else
    time_run "shape.$shape.anchor" "$scratch" "$scratch/twice" cat "$log" "$log"
  fi
  time_run "shape.$shape.talvek" "$board" /dev/null setsid "$talvek"
}

shape_report() {
  local shape t a goal
  echo
  echo "### Hostile shapes (1 GiB each, median of $shape_runs runs)"
  echo
  echo "| shape | talvek s | anchor | anchor s | × anchor | goal |"
  echo "|---|---:|---|---:|---:|---|"
  for shape in $shape_order; do
    t=${median[shape.$shape.talvek]} a=${median[shape.$shape.anchor]}
    if [ "${shape_anchor[$shape]}" = wc ]; then
      goal=$max_shape_vs_anchor
      echo -n "| $shape | $t | \`wc -l\` | $a |"
    else
      goal=$max_drop_shape_vs_cat_twice
      echo -n "| $shape | $t | \`cat\` writing it twice | $a |"
    fi
    echo " $(calc "$t / $a")× | ≤ $goal×: $(verdict "$t <= $goal * $a") |"
  done
}

# ---------------------------------------------------------------- the Windows programs

# The 32-bit and the 64-bit Windows programs under wine on the usual 1 GiB
# log, each net of its own start-up (the same program on an empty log),
# when make bench has built them (build/windows, build/windows64).
# The two take turns in each round, and one wine server stays up for all of
# them, so that none pays for starting it.
wine_round() {
  local bits exe
  for bits in 32 64; do
    exe=$root/build/windows/talvek.exe
    [ $bits = 64 ] && exe=$root/build/windows64/talvek.exe
    time_run "wine.$bits.start" "$scratch/board-wine-empty" /dev/null env WINEPREFIX="$wineprefix" WINEDEBUG=-all wine "$exe"
    time_run "wine.$bits.run" "$scratch/board-wine" /dev/null env WINEPREFIX="$wineprefix" WINEDEBUG=-all wine "$exe"
  done
}

windows_report() {
  local t32 t64
  t32=$(calc "${median[wine.32.run]} - ${median[wine.32.start]}" 4)
  t64=$(calc "${median[wine.64.run]} - ${median[wine.64.start]}" 4)
  echo
  echo "### Windows programs under wine, generated 1 GiB log (median of $shape_runs runs, net of start-up)"
  echo
  echo "| program | run s | start-up s | net s |"
  echo "|---|---:|---:|---:|"
  echo "| talvek.exe, 32-bit (i686) | ${median[wine.32.run]} | ${median[wine.32.start]} | $t32 |"
  echo "| talvek.exe, 64-bit (x86-64) | ${median[wine.64.run]} | ${median[wine.64.start]} | $t64 |"
  echo
  echo "Goal: the 32-bit program ≤ 1.2× the 64-bit one, net: $(calc "$t32 / $t64")×, $(verdict "$t32 <= 1.2 * $t64")."
}

root=$(cd "$(dirname "$0")/.." && pwd)
if [ "${BENCH_SHAPES:-1}" != 0 ] && [ -x "$gen_shape" ]; then
  saved_runs=$runs
  runs=$shape_runs
  for shape in $shape_order; do
    log=$logs/shape-$shape.txt
    if [ ! -f "$log" ] || [ "$(stat -c %s "$log")" -lt $((1 << 30)) ]; then
      echo "generating $log" >&2
      "$gen_shape" "$shape" 1G "$log"
    fi
    board=$scratch/board-shape-$shape
    make_board "$log" "$board"
    echo "timing $shape" >&2
    measure shape_round "shape.$shape".{anchor,talvek}
    rm -f "$scratch/twice" "$board/workfile.dat" "$board/drops.bbs"
  done
  shapes_done=yes
  if [ -x "$root/build/windows/talvek.exe" ] && [ -x "$root/build/windows64/talvek.exe" ] && command -v wine >/dev/null; then
    wineprefix=${TALVEK_WINEPREFIX:-$root/build/wine}
    make_board "$logs/log1g.txt" "$scratch/board-wine"
    mkdir -p "$scratch/board-wine-empty"
    : >"$scratch/board-wine-empty/bbs.log"
    printf 'bbs.log\r\ndrops.bbs\r\n' >"$scratch/board-wine-empty/talvek.cfg"
    echo "timing the Windows programs under wine" >&2
    # The prefix the tests under wine make on first use, made here where no
    # test has run yet (a fresh clone), so that no run below times it.
    if [ ! -f "$wineprefix/system.reg" ]; then
      mkdir -p "$wineprefix"
      WINEPREFIX="$wineprefix" WINEDEBUG=-all wineboot -i </dev/null >/dev/null 2>&1
      WINEPREFIX="$wineprefix" wineserver -w
    fi
    WINEPREFIX="$wineprefix" wineserver -p
    measure wine_round wine.32.start wine.32.run wine.64.start wine.64.run
    WINEPREFIX="$wineprefix" wineserver -k || true
    windows_done=yes
  fi
  runs=$saved_runs
fi

{
  report
  [ "${shapes_done:-}" = yes ] && shape_report
  [ "${windows_done:-}" = yes ] && windows_report
} | tee "$results"
# talvek-view beside iconv, on the all-drops run's bulletin as the display file.
"$(dirname "$0")/view_bench.sh" "$build" "$scratch/board-drops/drops.bbs" | tee -a "$results"
echo >&2
echo "(table saved in $results)" >&2

if [ "${BENCH_MICRO:-1}" != 0 ]; then
  echo
  echo "### Micro-benchmarks"
  echo
  echo '```'
  "$micro" --benchmark_min_time=0.2 2>&1
  echo '```'
fi

[ "$(all_agree)" = yes ]
