#!/usr/bin/env bash
# talvek-view beside iconv on the same display file: both turn its code
# page 437 into UTF-8; talvek-view reads the board's codes as well, wraps
# at 80 columns and, with --html, writes a web page. Checks first that
# talvek-view's plain form is iconv's characters with the codes read, then
# prints a Markdown table of medians, rates, the ratio to iconv and peak
# memory, and the goal met or missed.
#
#   bench/view_bench.sh BUILD_DIR DISPLAY_FILE
#
# BENCH_RUNS (default 7) sets the timed runs per program, after a warm-up.
set -euo pipefail
# talvek-view writes the locale's character set: UTF-8, as iconv is asked.
export LC_ALL=C.UTF-8
unset NO_COLOR

build=$(cd "${1:?usage: view_bench.sh BUILD_DIR DISPLAY_FILE}" && pwd)
file=${2:?usage: view_bench.sh BUILD_DIR DISPLAY_FILE}
runs=${BENCH_RUNS:-7}
view=$build/talvek-view
readonly mib=1048576
readonly max_vs_iconv=1.0

for tool in "$view" /usr/bin/time; do
  [ -x "$tool" ] || { echo "view_bench.sh: $tool is missing" >&2; exit 1; }
done
command -v iconv >/dev/null || { echo "view_bench.sh: iconv is missing" >&2; exit 1; }
scratch=$(mktemp -d /tmp/talvek-view-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# The same job: the bulletin's characters, its first line's codes and its
# last line's pause read as talvek-view reads them.
iconv -f CP437 -t UTF-8 "$file" | tr -d '\r' | sed 's/^@CLS@@0B@$//; s/^@PAUSE@$/-- pause --/' >"$scratch/expected"
"$view" "$file" >"$scratch/actual"
if cmp -s "$scratch/expected" "$scratch/actual"; then agrees=yes; else agrees=NO; fi

declare -A samples rss median
time_run() {
  local key=$1 start end kib
  shift
  start=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$scratch/rss" "$@" "$file" </dev/null >/dev/null
  end=$EPOCHREALTIME
  samples[$key]+="$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", e - s }') "
  kib=$(tail -n 1 "$scratch/rss")
  [ "$kib" -gt "${rss[$key]:-0}" ] && rss[$key]=$kib
  return 0
}
round() {
  time_run iconv iconv -f CP437 -t UTF-8
  time_run plain "$view"
  time_run colour "$view" --color=always
  time_run html "$view" --html
}

round
for key in iconv plain colour html; do samples[$key]=; rss[$key]=0; done
for ((run = 0; run < runs; run++)); do round; done
for key in iconv plain colour html; do
  median[$key]=$(printf '%s\n' ${samples[$key]} | sort -n | awk '{ t[NR] = $1 } END { printf "%.4f", t[int((NR + 1) / 2)] }')
done

calc() { awk "BEGIN { printf \"%.${2:-2}f\", $1 }"; }
bytes=$(stat -c %s "$file")
declare -A label=(
  [iconv]='`iconv -f CP437 -t UTF-8`'
  [plain]='**talvek-view** (characters, codes read, 80 columns)'
  [colour]='**talvek-view --color=always** (ANSI colours)'
  [html]='**talvek-view --html** (the web page)'
)
echo
echo "### talvek-view beside iconv ($(calc "$bytes / $mib" 1) MiB display file)"
echo
echo "Median of $runs runs after one warm-up, output to /dev/null. talvek-view's characters agree with iconv's: $agrees."
echo
echo "| program | median s | MiB/s | × iconv | peak RSS KiB |"
echo "|---|---:|---:|---:|---:|"
for key in iconv plain colour html; do
  t=${median[$key]}
  echo "| ${label[$key]} | $t | $(calc "$bytes / $mib / $t" 0) | $(calc "$t / ${median[iconv]}") | ${rss[$key]} |"
done
slowest=${median[plain]}
for key in colour html; do
  awk "BEGIN { exit !(${median[$key]} > $slowest) }" && slowest=${median[$key]}
done
if awk "BEGIN { exit !($slowest <= $max_vs_iconv * ${median[iconv]}) }"; then verdict=met; else verdict='**missed**'; fi
echo
echo "Goal: every form of talvek-view ≤ ${max_vs_iconv}× iconv: $(calc "$slowest / ${median[iconv]}")×, $verdict."
[ "$agrees" = yes ]
