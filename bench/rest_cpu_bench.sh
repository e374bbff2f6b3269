#!/usr/bin/env bash
# What the application costs the machine at rest, against a bare WebKitGTK window measured in
# the same run: the processor time of each process (the program itself and its web engine's
# helpers: the web process that runs the page, the network process) over a window of
# MEASURE_SECONDS (default 60) while nothing changes, as a share of one core.
#
#   surface   the application against the stand-in pool, its window shown on the Surface;
#   depth     the same run after Depth › SECTION (default "Credits") was opened with the
#             keyboard (bench/open_depth_section);
#   baseline  bench/minimal_webview, a blank page in a window of the same size.
#
# The stand-in pool answers every poll the page makes, so the readings are the page's own
# periodic reads with their answers unchanged: what is measured is what the page does with
# readings that bring nothing new. Each measured window starts SETTLE_SECONDS (default 10)
# after the page's first command (or after the section opened), so the start-up's own work
# is left out. Both programs paint the same way (see startup_bench.sh).
#
# The figures are read from /proc/<pid>/stat (user and system time) at the window's start and
# end. Each process is named by its kind; the machine's load is printed with them, since other
# work on the machine slows every program alike but makes a busy one's share look larger.
# Last come the ratios application / baseline per kind and in all.
#
#   bench/rest_cpu_bench.sh [SECTION]      (WENDLEFAX_BUILD_DIR names the build, default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${WENDLEFAX_BUILD_DIR:-$root/build}
section=${1:-Credits}
measure_seconds=${MEASURE_SECONDS:-60}
settle_seconds=${SETTLE_SECONDS:-10}

if [ -z "${DISPLAY:-}" ] && [ -z "${WF_BENCH_UNDER_DISPLAY:-}" ]; then
  export WF_BENCH_UNDER_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1366x900x24" dbus-run-session -- "$0" "$@"
fi

# APP_PROGRAM names another build of the program (an earlier one, to pair before and after).
app=${APP_PROGRAM:-$build/src/wendlefax}
baseline="$build/bench/minimal_webview"
opener="$build/bench/open_depth_section"
standin="$build/wendlefax-standin-pool"
for program in "$app" "$baseline" "$opener" "$standin" "$build/wf-a11y-dump"; do
  if [ ! -x "$program" ]; then
    echo "rest_cpu_bench: $program is not built (cmake --build $build)" >&2
    exit 1
  fi
done
export WF_BUILD_DIR="$build"
ticks_per_second=$(getconf CLK_TCK)

# The process and all its descendants, one pid a line.
tree_pids() {
  local pids=("$1") pid child
  while [ ${#pids[@]} -gt 0 ]; do
    pid=${pids[0]}
    pids=("${pids[@]:1}")
    echo "$pid"
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do pids+=("$child"); done
  done
}

# "<pid> <kind> <ticks>" for every process of the tree: kind "program" for the root, "web"
# for WebKit's web process, "network" for its network process, else the process's name.
tree_ticks() {
  local top=$1 pid comm kind rest
  for pid in $(tree_pids "$top"); do
    [ -r /proc/"$pid"/stat ] || continue
    # The name sits in parentheses and may hold blanks; the fields after it are counted.
    rest=$(sed 's/^.*) //' /proc/"$pid"/stat 2>/dev/null) || continue
    comm=$(sed 's/^[0-9]* (\(.*\)) .*$/\1/' /proc/"$pid"/stat 2>/dev/null) || continue
    case "$pid:$comm" in
      "$top":*) kind=program ;;
      *:WebKitWebProces*) kind=web ;;
      *:WebKitNetworkPr*) kind=network ;;
      *) kind=${comm// /_} ;;
    esac
    # utime and stime are the 14th and 15th fields of the line, the 12th and 13th after the name.
    echo "$pid $kind $(awk '{print $12 + $13}' <<<"$rest")"
  done
}

# Measures one tree over the window; prints "<kind> <percent of one core>" per kind.
measure_tree() {
  local top=$1 before after
  before=$(tree_ticks "$top")
  sleep "$measure_seconds"
  after=$(tree_ticks "$top")
  awk -v tps="$ticks_per_second" -v secs="$measure_seconds" '
    NR == FNR { start[$1] = $3; next }
    { used[$2] += $3 - (($1 in start) ? start[$1] : 0) }
    END { for (k in used) printf "%s %.2f\n", k, 100 * used[k] / tps / secs }
  ' <(echo "$before") <(echo "$after") | sort
}

work=$(mktemp -d)
standin_pid=
running=()
cleanup() {
  for pid in "${running[@]}" "$standin_pid"; do
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

home="$work/home-root"
mkdir -p "$home"/{home,data,run,tmp}
chmod 700 "$home/run"
export HOME="$home/home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/run"
export TMPDIR="$home/tmp" ZELPH_AGENT_CONTROL_SOCKET_PATH="$home/run/pool/control.sock"
# The stand-in serves the pool's hub too, as on a machine that created its pool (as scripts/try
# runs it), so that the hub's panels hold readings.
export ZELPH_HUB_HOME="$home/hub"
export no_proxy="127.0.0.1,localhost" NO_PROXY="127.0.0.1,localhost"

# The session's accessibility bus, which the keyboard walk reads; started before either
# program so that both run with it.
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.a11y.Bus.GetAddress >/dev/null 2>&1 ||
  echo "rest_cpu_bench: no accessibility bus in this session" >&2

"$standin" --socket "$ZELPH_AGENT_CONTROL_SOCKET_PATH" --seed --hub-home "$ZELPH_HUB_HOME" \
  >"$home/standin.out" 2>&1 &
standin_pid=$!
until grep -q ready "$home/standin.out" 2>/dev/null; do sleep 0.05; done

# Starts a program with its output in a file and waits for the marker in it.
start_program() {
  local marker=$1 out=$2
  shift 2
  "$@" >"$out" 2>&1 &
  started_pid=$!
  running+=("$started_pid")
  until grep -q "$marker" "$out" 2>/dev/null; do
    if ! kill -0 "$started_pid" 2>/dev/null; then
      echo "rest_cpu_bench: $1 ended before \"$marker\":" >&2
      cat "$out" >&2
      exit 1
    fi
    sleep 0.1
  done
}

stop_program() {
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)

start_program "first-message" "$work/baseline.out" "$baseline"
sleep "$settle_seconds"
base=$(measure_tree "$started_pid")
stop_program "$started_pid"

G_MESSAGES_DEBUG=wendlefax start_program "page call " "$work/app.out" "$app"
app_pid=$started_pid
sleep "$settle_seconds"
surface=$(measure_tree "$app_pid")
if ! "$opener" "$section" >"$work/opener.out" 2>&1; then
  echo "rest_cpu_bench: Depth › $section did not open:" >&2
  cat "$work/opener.out" >&2
  exit 1
fi
sleep "$settle_seconds"
depth=$(measure_tree "$app_pid")
stop_program "$app_pid"

load_after=$(cut -d' ' -f1-3 /proc/loadavg)

show() {
  local name=$1 figures=$2
  printf '%-34s' "$name"
  awk '{ printf " %s %5.2f %%", $1, $2; total += $2 } END { printf " | all %5.2f %%\n", total }' \
    <<<"$figures"
}
echo "processor time over ${measure_seconds} s at rest, as a share of one core:"
show "minimal_webview" "$base"
show "wendlefax, Surface shown" "$surface"
show "wendlefax, Depth › $section shown" "$depth"
echo "machine load (1, 5, 15 min) before: ${load_before}; after: ${load_after}; $(nproc) processors"
ratio() {
  local label=$1 figures=$2
  awk -v label="$label" '
    NR == FNR { base[$1] = $2; all_base += $2; next }
    { app[$1] = $2; all_app += $2 }
    END {
      printf "ratio %-32s", label
      for (k in app) if (k in base && base[k] > 0) printf " %s %.2f", k, app[k] / base[k]
      if (all_base > 0) printf " | all %.2f", all_app / all_base
      printf "\n"
    }
  ' <(echo "$base") <(echo "$figures")
}
ratio "Surface / minimal_webview" "$surface"
ratio "Depth › $section / minimal_webview" "$depth"
