#!/usr/bin/env bash
# The fuzzing campaign: builds every libFuzzer target under tests/fuzz/<name>/ natively with
# clang, AddressSanitizer and UBSan (build/fuzz), runs each in turn for MINUTES minutes on its
# corpus (with its dictionary when it has one), then merges what was new into the corpus in the
# tree (-merge=1 -use_counters=0: only inputs that reach code the corpus does not, the smallest
# first; the unit tests replay every file in every build), and prints per target the
# executions, the coverage (cov: edges, ft: features) and the findings.
#
#   scripts/fuzz.sh MINUTES [name...]     (default: every target)
#
# A finding (crash, hang, leak, memory limit) stops that target's run; its input is kept under
# build/fuzz/findings/<name>/ and named in the summary. Mend the fault, then add the input to
# the target's corpus so that the unit tests replay it. The script ends with status 1 when a
# target had a finding. Inputs that took over ten seconds without being a hang are named as
# slow ones (a busy machine makes some): run them alone to see.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

if [[ $# -lt 1 || ! "$1" =~ ^[0-9]+$ || "$1" -lt 1 ]]; then
  echo "usage: scripts/fuzz.sh MINUTES [name...]" >&2
  exit 2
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
jobs="$(nproc)"
echo "== building ${targets[*]} (clang, AddressSanitizer, UBSan)"
CC=clang CXX=clang++ cmake -S . -B "$build" -DHW_FUZZ=ON -DHOSTWARDEN_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" >/dev/null
if ! cmake --build "$build" -j"$jobs" --target "${targets[@]}" >"$build/build.log" 2>&1; then
  grep -E 'error|Error' "$build/build.log" | head -20 >&2
  exit 1
fi

declare -a summary=()
status=0
for i in "${!names[@]}"; do
  name="${names[$i]}"
  target="${targets[$i]}"
  exe="$(find "$build" -type f -name "$target" -perm -u+x | head -1)"
  corpus="$root/tests/fuzz/$name/corpus"
  work="$build/campaign/$name"
  findings="$build/findings/$name"
  rm -rf "$work"
  mkdir -p "$work/new" "$corpus" "$findings"
  dict=()
  for d in "tests/fuzz/$name"/*.dict; do
    [[ -f "$d" ]] && dict=("-dict=$d")
  done
  before="$(find "$corpus" -type f | wc -l)"
  touch "$work/started"
  echo "== $name: $minutes minute(s) on $before corpus files"
  # New inputs go to the scratch folder (the first one named); the corpus is read only.
  set +e
  timeout $((minutes * 60 + 300)) "$exe" -max_total_time=$((minutes * 60)) -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/" "${dict[@]}" "$work/new" "$corpus" >"$work/log" 2>&1
  code=$?
  set -e
  executions="$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$work/log" | grep -oE '[0-9]+$' | tail -1)"
  persec="$(grep -oE 'stat::average_exec_per_sec: *[0-9]+' "$work/log" | grep -oE '[0-9]+$' | tail -1)"
  coverage="$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$work/log" | tail -1)"
  found="$(find "$findings" -type f -newer "$work/started" ! -name 'slow-unit-*' | sort | tr '\n' ' ')"
  slow="$(find "$findings" -type f -newer "$work/started" -name 'slow-unit-*' | sort | tr '\n' ' ')"
  if [[ $code -ne 0 || -n "$found" ]]; then
    status=1
    echo "   finding (exit $code): ${found:-see $work/log}"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$work/log" | head -5 | sed 's/^/   /' || true
  fi
  [[ -n "$slow" ]] && echo "   slow input: $slow"
  # Keep what the run found that the corpus lacks, as few and as small inputs as reach it.
  "$exe" -merge=1 -use_counters=0 "$corpus" "$work/new" >"$work/merge.log" 2>&1 || echo "   merge failed: see $work/merge.log"
  after="$(find "$corpus" -type f | wc -l)"
  [[ $code -ne 0 && -z "$found" ]] && found="exit $code, see $work/log"
  summary+=("$(printf '%-18s %12s %8s  %-22s %5s -> %-5s %s%s' "$name" "${executions:-?}" "${persec:-?}" \
    "${coverage:-cov: ? ft: ?}" "$before" "$after" "${found:-none}" "${slow:+ (slow: $slow)}")")
done

echo
echo "== summary ($minutes minute(s) per target)"
printf '%-18s %12s %8s  %-22s %-14s %s\n' target executions exec/s coverage "corpus files" findings
printf '%s\n' "${summary[@]}"
exit $status
