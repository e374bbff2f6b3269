#!/usr/bin/env bash
# Start-up cost of the application against a bare WebKitGTK window, measured in the same run:
#
#   time     from exec to the page's first command (the application, which logs every page
#            call at the debug level of its "wendlefax" domain) and to the blank page's first
#            script message (minimal_webview);
#   memory   the resident memory of the program and every process under it (the web engine's
#            helpers included), read after the page has settled.
#
# Each program is started ROUNDS times (default 5), each time in a fresh temporary home; the
# application talks to the stand-in pool. Medians are reported, and the two ratios
# application / baseline. Without a display the script runs itself under xvfb-run and
# dbus-run-session.
#
#   bench/startup_bench.sh [ROUNDS]        (WENDLEFAX_BUILD_DIR names the build, default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${WENDLEFAX_BUILD_DIR:-$root/build}
rounds=${1:-5}
settle_seconds=${SETTLE_SECONDS:-4}

if [ -z "${DISPLAY:-}" ] && [ -z "${WF_BENCH_UNDER_DISPLAY:-}" ]; then
  export WF_BENCH_UNDER_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1366x768x24" dbus-run-session -- "$0" "$@"
fi

app="$build/src/wendlefax"
baseline="$build/bench/minimal_webview"
standin="$build/wendlefax-standin-pool"
for program in "$app" "$baseline" "$standin"; do
  if [ ! -x "$program" ]; then
    echo "startup_bench: $program is not built (cmake --build $build)" >&2
    exit 1
  fi
done

# Resident memory in KiB of a process and all its descendants.
tree_rss_kib() {
  local pids=("$1") all=() total=0 pid
  while [ ${#pids[@]} -gt 0 ]; do
    pid=${pids[0]}
    pids=("${pids[@]:1}")
    all+=("$pid")
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do pids+=("$child"); done
  done
  for pid in "${all[@]}"; do
    local kib
    kib=$(awk '/^VmRSS:/ {print $2}' /proc/"$pid"/status 2>/dev/null || true)
    total=$((total + ${kib:-0}))
  done
  echo "$total"
}

now_ns() { date +%s%N; }

# One round: starts the command with its output in $out, waits for the marker, lets it settle,
# reads its memory and ends it. Prints "<milliseconds to marker> <KiB>".
measure() {
  local marker=$1 out=$2
  shift 2
  local start pid ready_ns
  start=$(now_ns)
  "$@" >"$out" 2>&1 &
  pid=$!
  until grep -q -- "$marker" "$out" 2>/dev/null; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "startup_bench: $1 ended before \"$marker\":" >&2
      cat "$out" >&2
      exit 1
    fi
    sleep 0.002
  done
  ready_ns=$(now_ns)
  sleep "$settle_seconds"
  local kib
  kib=$(tree_rss_kib "$pid")
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$(((ready_ns - start) / 1000000)) $kib"
}

median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

work=$(mktemp -d)
standin_pid=
cleanup() {
  [ -n "$standin_pid" ] && kill "$standin_pid" 2>/dev/null && wait "$standin_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

app_times=() app_rss=() base_times=() base_rss=()
for round in $(seq 1 "$rounds"); do
  home="$work/round-$round"
  mkdir -p "$home"/{home,data,run,tmp}
  chmod 700 "$home/run"
  export HOME="$home/home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
  export TMPDIR="$home/tmp" ZELPH_AGENT_CONTROL_SOCKET_PATH="$home/run/pool/control.sock"
  "$standin" --socket "$ZELPH_AGENT_CONTROL_SOCKET_PATH" --seed >"$home/standin.out" 2>&1 &
  standin_pid=$!
  until grep -q ready "$home/standin.out" 2>/dev/null; do sleep 0.01; done

  read -r ms kib < <(G_MESSAGES_DEBUG=wendlefax measure "page call " "$home/app.out" "$app")
  app_times+=("$ms") app_rss+=("$kib")
  read -r ms kib < <(measure "first-message" "$home/baseline.out" "$baseline")
  base_times+=("$ms") base_rss+=("$kib")

  kill "$standin_pid" 2>/dev/null || true
  wait "$standin_pid" 2>/dev/null || true
  standin_pid=
  echo "round $round: wendlefax ${app_times[-1]} ms, ${app_rss[-1]} KiB;" \
    "minimal_webview ${base_times[-1]} ms, ${base_rss[-1]} KiB"
done

app_t=$(printf '%s\n' "${app_times[@]}" | median)
base_t=$(printf '%s\n' "${base_times[@]}" | median)
app_m=$(printf '%s\n' "${app_rss[@]}" | median)
base_m=$(printf '%s\n' "${base_rss[@]}" | median)
echo
echo "median time to first page message: wendlefax ${app_t} ms, minimal_webview ${base_t} ms"
echo "median resident memory (with web processes): wendlefax ${app_m} KiB, minimal_webview ${base_m} KiB"
awk -v a="$app_t" -v b="$base_t" -v m="$app_m" -v n="$base_m" 'BEGIN {
  printf "ratio time   wendlefax / minimal_webview: %.2f\n", a / b
  printf "ratio memory wendlefax / minimal_webview: %.2f\n", m / n
}'
