#!/usr/bin/env bash
# Start-up cost of the application against a bare WebKitGTK window, measured in the same run:
#
#   time     from exec to the page's first command (the application, which logs every page
#            call at the debug level of its "wendlefax" domain) and to the blank page's first
#            script message (minimal_webview);
#   memory   the proportional set size (PSS) of the program and every process under it (the
#            web engine's helpers included), read after the page has settled. PSS shares each
#            page among the processes that map it, so libraries both programs load count
#            alike and a helper's shared mappings are not counted twice.
#
# Both programs make the same painting choice the same way (CPU painting without a GPU render
# node, a value of WEBKIT_SKIA_ENABLE_CPU_RENDERING set beforehand kept, and under CPU painting
# no hardware acceleration on their web views), so the ratios compare like with like; the
# choice is printed with the figures.
#
# The two programs alternate, round after round, so that a drift in the machine's speed falls
# on both. Before the first counted round the session's accessibility bus is started and each
# program runs once uncounted, so that no counted round pays for starting the bus or for cold
# caches. The marker is awaited with a blocking read of the program's output through a pipe,
# never by polling, so the wait costs the machine nothing while the program starts.
#
# Each program is started ROUNDS times (default 7), each time in a fresh temporary home; the
# application talks to the stand-in pool. Medians are reported, then the machine's load, and
# last the two ratios application / baseline. Without a display the script runs itself under
# xvfb-run and dbus-run-session.
#
#   bench/startup_bench.sh [ROUNDS]        (WENDLEFAX_BUILD_DIR names the build, default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${WENDLEFAX_BUILD_DIR:-$root/build}
rounds=${1:-7}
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

# Proportional set size in KiB of a process and all its descendants.
tree_pss_kib() {
  local pids=("$1") all=() total=0 pid child kib
  while [ ${#pids[@]} -gt 0 ]; do
    pid=${pids[0]}
    pids=("${pids[@]:1}")
    all+=("$pid")
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do pids+=("$child"); done
  done
  for pid in "${all[@]}"; do
    kib=$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null || true)
    total=$((total + ${kib:-0}))
  done
  echo "$total"
}

now_ns() { date +%s%N; }

# One round: starts the command with its output going through a pipe, blocks reading that
# pipe until the marker line arrives, lets the program settle, reads its memory and ends it.
# Everything the program writes is kept in $out. Prints "<milliseconds to marker> <KiB>".
measure() {
  local marker=$1 out=$2
  shift 2
  local fifo="$out.pipe" start pid ready_ns= line drain
  rm -f "$fifo"
  mkfifo "$fifo"
  : >"$out"
  start=$(now_ns)
  "$@" >"$fifo" 2>&1 &
  pid=$!
  exec {pipe}<"$fifo"
  while IFS= read -r line <&"$pipe"; do
    printf '%s\n' "$line" >>"$out"
    if [[ $line == *"$marker"* ]]; then
      ready_ns=$(now_ns)
      break
    fi
  done
  if [ -z "$ready_ns" ]; then
    exec {pipe}<&-
    wait "$pid" 2>/dev/null || true
    echo "startup_bench: $1 ended before \"$marker\":" >&2
    cat "$out" >&2
    exit 1
  fi
  # Keep reading what the program still writes, so that it never blocks on a full pipe.
  cat <&"$pipe" >>"$out" &
  drain=$!
  exec {pipe}<&-
  sleep "$settle_seconds"
  local kib
  kib=$(tree_pss_kib "$pid")
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  wait "$drain" 2>/dev/null || true
  rm -f "$fifo"
  echo "$(((ready_ns - start) / 1000000)) $kib"
}

median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

work=$(mktemp -d)
standin_pid=
cleanup() {
  if [ -n "$standin_pid" ]; then
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A fresh home for one round and the stand-in pool serving it.
fresh_home() {
  local home="$work/$1"
  mkdir -p "$home"/{home,data,run,tmp}
  chmod 700 "$home/run"
  export HOME="$home/home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
  export TMPDIR="$home/tmp" ZELPH_AGENT_CONTROL_SOCKET_PATH="$home/run/pool/control.sock"
  "$standin" --socket "$ZELPH_AGENT_CONTROL_SOCKET_PATH" --seed >"$home/standin.out" 2>&1 &
  standin_pid=$!
  until grep -q ready "$home/standin.out" 2>/dev/null; do sleep 0.05; done
  round_home=$home
}

end_standin() {
  kill "$standin_pid" 2>/dev/null || true
  wait "$standin_pid" 2>/dev/null || true
  standin_pid=
}

run_app() { G_MESSAGES_DEBUG=wendlefax measure "page call " "$round_home/app.out" "$app"; }
run_baseline() { measure "first-message" "$round_home/baseline.out" "$baseline"; }

# The session's accessibility bus: the first GTK program of a session starts it, so it is
# started here, before any round, instead of inside the first counted one.
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.a11y.Bus.GetAddress >/dev/null 2>&1 ||
  echo "startup_bench: no accessibility bus in this session" >&2

# One uncounted round of each program: warm caches, the bus settled.
fresh_home warm-up
run_app >/dev/null
run_baseline >/dev/null
end_standin

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
app_times=() app_pss=() base_times=() base_pss=()
for round in $(seq 1 "$rounds"); do
  fresh_home "round-$round"
  # Alternate which program starts the round, so neither always follows the other.
  if [ $((round % 2)) -eq 1 ]; then order=(app baseline); else order=(baseline app); fi
  for which in "${order[@]}"; do
    if [ "$which" = app ]; then
      read -r ms kib < <(run_app)
      app_times+=("$ms") app_pss+=("$kib")
    else
      read -r ms kib < <(run_baseline)
      base_times+=("$ms") base_pss+=("$kib")
    fi
    [ -n "${ms:-}" ] && [ -n "${kib:-}" ] || { echo "startup_bench: round $round failed" >&2; exit 1; }
    ms= kib=
  done
  end_standin
  echo "round $round (${order[0]} first): wendlefax ${app_times[-1]} ms, ${app_pss[-1]} KiB;" \
    "minimal_webview ${base_times[-1]} ms, ${base_pss[-1]} KiB"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

app_t=$(printf '%s\n' "${app_times[@]}" | median)
base_t=$(printf '%s\n' "${base_times[@]}" | median)
app_m=$(printf '%s\n' "${app_pss[@]}" | median)
base_m=$(printf '%s\n' "${base_pss[@]}" | median)
echo
echo "median time to first page message: wendlefax ${app_t} ms, minimal_webview ${base_t} ms"
echo "median proportional memory (with web processes): wendlefax ${app_m} KiB," \
  "minimal_webview ${base_m} KiB"
if [ -n "${WEBKIT_SKIA_ENABLE_CPU_RENDERING:-}" ]; then
  painting="WEBKIT_SKIA_ENABLE_CPU_RENDERING=${WEBKIT_SKIA_ENABLE_CPU_RENDERING} set for the run"
  [ "${WEBKIT_SKIA_ENABLE_CPU_RENDERING}" = 1 ] && painting="${painting}, without hardware acceleration"
elif ls /dev/dri/renderD* >/dev/null 2>&1; then
  painting="GPU render node present: both paint through it"
else
  painting="no GPU render node: both paint on the CPU, without hardware acceleration"
fi
echo "painting: ${painting}"
echo "machine load (1, 5, 15 min) before the rounds: ${load_before}; after: ${load_after};" \
  "$(nproc) processors"
awk -v a="$app_t" -v b="$base_t" -v m="$app_m" -v n="$base_m" 'BEGIN {
  printf "ratio time   wendlefax / minimal_webview: %.2f\n", a / b
  printf "ratio memory wendlefax / minimal_webview: %.2f\n", m / n
}'
