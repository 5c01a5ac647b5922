#!/usr/bin/env bash
# The fuzzing campaign: builds every libFuzzer target under tests/fuzz/<name>/ natively with
# clang, AddressSanitizer and UBSan (build/fuzz), runs each for MINUTES minutes on its corpus
# (with its dictionary when it has one), then merges what was new into the corpus in the tree
# (-merge=1 -use_counters=0: only inputs that reach code the corpus does not, the smallest
# first; the unit tests replay every file in every build), and prints per target, in the
# targets' order, the executions, the coverage (cov: edges, ft: features) and the findings.
#
#   scripts/fuzz.sh [-j N | --jobs N] [--runs N] MINUTES [name...]     (default: every target)
#
#   -j N, --jobs N   run N targets side by side (default 1: one after the other). A target's
#                    messages are printed once every target has ended.
#   --runs N         stop a target after N executions or MINUTES minutes, whichever comes first.
#
# A finding (crash, hang, leak, memory limit) stops that target's run; its input is kept under
# build/fuzz/findings/<name>/ and named in the summary. Mend the fault, then add the input to
# the target's corpus so that the unit tests replay it. The script ends with status 1 when a
# target had a finding. Inputs that took over ten seconds without being a hang are named as
# slow ones (a busy machine makes some, more so with many jobs): run them alone to see.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

usage() {
  echo "usage: scripts/fuzz.sh [-j N | --jobs N] [--runs N] MINUTES [name...]" >&2
  exit 2
}
parallel=1
runs=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    -j | --jobs) [[ $# -ge 2 && "$2" =~ ^[0-9]+$ && "$2" -ge 1 ]] || usage; parallel=$2; shift 2 ;;
    --runs) [[ $# -ge 2 && "$2" =~ ^[0-9]+$ && "$2" -ge 1 ]] || usage; runs=$2; shift 2 ;;
    -*) usage ;;
    *) break ;;
  esac
done
if [[ $# -lt 1 || ! "$1" =~ ^[0-9]+$ || "$1" -lt 1 ]]; then
  usage
fi
minutes=$1
shift

bash scripts/install-deps.sh

# The targets: each folder below tests/fuzz with a CMakeLists.txt names its executable
# hw_fuzz_<something> there.
declare -a names=() targets=()
for dir in tests/fuzz/*/; do
  name="$(basename "$dir")"
  [[ -f "$dir/CMakeLists.txt" ]] || continue
  if [[ $# -gt 0 && ! " $* " =~ " $name " ]]; then continue; fi
  target="$(grep -oE '\(\s*hw_fuzz_[A-Za-z0-9_]+' "$dir/CMakeLists.txt" | head -1 | tr -d '( ')"
  if [[ -z "$target" ]]; then
    echo "tests/fuzz/$name: no hw_fuzz_ target in its CMakeLists.txt" >&2
    exit 2
  fi
  names+=("$name")
  targets+=("$target")
done
if [[ ${#names[@]} -eq 0 ]]; then
  echo "no fuzz target found" >&2
  exit 2
fi

build="$root/build/fuzz"
echo "== building ${targets[*]} (clang, AddressSanitizer, UBSan)"
CC=clang CXX=clang++ cmake -S . -B "$build" -DHW_FUZZ=ON -DHOSTWARDEN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" >/dev/null
if ! cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >"$build/build.log" 2>&1; then
  grep -E 'error|Error' "$build/build.log" | head -20 >&2
  exit 1
fi

limit=""
[[ $runs -gt 0 ]] && limit=" or $runs executions"

# Fuzzes target $1 (an index) in build/fuzz/campaign/<name>/ (made empty beforehand), merges
# what it found into the corpus, and leaves its summary line in summary there, and a file
# named finding when it had one.
fuzz_one() {
  local name="${names[$1]}" target="${targets[$1]}"
  local exe corpus="$root/tests/fuzz/$name/corpus" work="$build/campaign/$name"
  local findings="$build/findings/$name" before after code executions persec coverage found slow
  exe="$(find "$build" -type f -name "$target" -perm -u+x | head -1)"
  mkdir -p "$work/new" "$corpus" "$findings"
  local dict=()
  for d in "tests/fuzz/$name"/*.dict; do
    [[ -f "$d" ]] && dict=("-dict=$d")
  done
  before="$(find "$corpus" -type f | wc -l)"
  touch "$work/started"
  echo "== $name: $minutes minute(s)$limit on $before corpus files"
  # New inputs go to the scratch folder (the first one named); the corpus is read only.
  set +e
  timeout $((minutes * 60 + 300)) "$exe" -max_total_time=$((minutes * 60)) -runs=$((runs > 0 ? runs : -1)) \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" "${dict[@]}" \
    "$work/new" "$corpus" >"$work/log" 2>&1
  code=$?
  set -e
  # A run that was killed may lack these lines: they read as "?".
  executions="$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$work/log" | grep -oE '[0-9]+$' | tail -1 || true)"
  persec="$(grep -oE 'stat::average_exec_per_sec: *[0-9]+' "$work/log" | grep -oE '[0-9]+$' | tail -1 || true)"
  coverage="$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$work/log" | tail -1 || true)"
  found="$(find "$findings" -type f -newer "$work/started" ! -name 'slow-unit-*' | sort | tr '\n' ' ')"
  slow="$(find "$findings" -type f -newer "$work/started" -name 'slow-unit-*' | sort | tr '\n' ' ')"
  if [[ $code -ne 0 || -n "$found" ]]; then
    touch "$work/finding"
    echo "   $name finding (exit $code): ${found:-see $work/log}"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$work/log" | head -5 | sed 's/^/   /' || true
  fi
  [[ -n "$slow" ]] && echo "   $name slow input: $slow"
  # Keep what the run found that the corpus lacks, as few and as small inputs as reach it.
  "$exe" -merge=1 -use_counters=0 "$corpus" "$work/new" >"$work/merge.log" 2>&1 ||
    echo "   $name merge failed: see $work/merge.log"
  after="$(find "$corpus" -type f | wc -l)"
  [[ $code -ne 0 && -z "$found" ]] && found="exit $code, see $work/log"
  printf '%-18s %12s %8s  %-22s %5s -> %-5s %s%s\n' "$name" "${executions:-?}" "${persec:-?}" \
    "${coverage:-cov: ? ft: ?}" "$before" "$after" "${found:-none}" "${slow:+ (slow: $slow)}" >"$work/summary"
}

for i in "${!names[@]}"; do
  rm -rf "$build/campaign/${names[$i]}"
  mkdir -p "$build/campaign/${names[$i]}"
done
if [[ $parallel -le 1 ]]; then
  for i in "${!names[@]}"; do
    fuzz_one "$i"
  done
else
  echo "== ${#names[@]} target(s), $parallel at a time"
  for i in "${!names[@]}"; do
    # At most $parallel at once: wait for one to end before starting the next.
    while [[ $(jobs -rp | wc -l) -ge $parallel ]]; do
      wait -n || true
    done
    echo "== started ${names[$i]}"
    fuzz_one "$i" >"$build/campaign/${names[$i]}/report" 2>&1 &
  done
  wait || true
  for name in "${names[@]}"; do
    cat "$build/campaign/$name/report"
  done
fi

status=0
echo
echo "== summary ($minutes minute(s)$limit per target)"
printf '%-18s %12s %8s  %-22s %-14s %s\n' target executions exec/s coverage "corpus files" findings
for name in "${names[@]}"; do
  if [[ -f "$build/campaign/$name/summary" ]]; then
    cat "$build/campaign/$name/summary"
  else
    printf '%-18s %s\n' "$name" "no result: see $build/campaign/$name/"
    status=1
  fi
  [[ -f "$build/campaign/$name/finding" ]] && status=1
done
exit $status
