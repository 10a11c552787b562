#!/usr/bin/env bash
# The resource budget of zorbi21, measured from /proc/PID/stat and
# /proc/PID/status: first one program idle between calls, then two programs
# in a call at 160x120 with the test-picture camera and speech flowing both
# ways through the virtual sound device. Reports each program's share of one
# core and its largest resident size over the period. Not run by CI.
#
# Both periods are measured beside the machine's floor over the same
# seconds, a Qt program doing nothing but run a 10 ms timer
# (bin/zorbi_idle_floor): on a virtual machine each wake-up is dear, and the
# floor alone can approach 1%. Idle is also measured beside zorbi21 without a
# camera (no self view to draw). The goals are above that floor: idle with
# the test camera at most 0.15% of a core more, each program in the call at
# most 1% more; each is printed with its verdict.
#
#   bench/resource_budget.sh [BUILD_DIR] [SECONDS]     (defaults: build/release 60)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
seconds=${2:-60}
program=$build/bin/zorbi21
floor_program=$build/bin/zorbi_idle_floor
for p in "$program" "$floor_program"; do
  [ -x "$p" ] || { echo "no $p: build it first" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export QT_QPA_PLATFORM=offscreen ZORBI_AUDIO=virtual ZORBI_VIDEO_DRIVER=pattern
ticks_per_second=$(getconf CLK_TCK)

# Speech for the whole period on both microphones.
sentence="This is the Zorbi resource budget, measuring a call with speech in both directions. "
text=$(for _ in $(seq 1 $((seconds / 4 + 4))); do printf '%s' "$sentence"; done)
espeak-ng -w "$work/speech.wav" "$text"

make_home() {
  mkdir -p "$work/$1"
  printf '[Personal]\r\nName=%s\r\nEMail=%s@example.org\r\nLocation=Bench\r\nDirAddress=\r\n[Calling]\r\nAutoAccept=True\r\n' \
    "$1" "$1" >"$work/$1/zorb.ini"
}

start_program() {  # name, extra arguments...
  local name=$1; shift
  make_home "$name"
  ZORBI_AUDIO_IN="$work/speech.wav" ZORBI_AUDIO_OUT="$work/$name-heard.wav" \
    "$program" --home "$work/$name" --talk "$@" 2>"$work/$name.err" &
  pids+=($!)
}

cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# Samples every second for `seconds`; prints "<cpu %> <largest RSS MB>" per pid.
measure() {
  local -a start peak
  local i pid
  local -a watched=("$@")
  for i in "${!watched[@]}"; do start[i]=$(cpu_ticks "${watched[i]}"); peak[i]=0; done
  local began=$(date +%s.%N)
  for _ in $(seq 1 "$seconds"); do
    sleep 1
    for i in "${!watched[@]}"; do
      local rss; rss=$(rss_kb "${watched[i]}")
      [ "$rss" -gt "${peak[i]}" ] && peak[i]=$rss
    done
  done
  local ended=$(date +%s.%N)
  for i in "${!watched[@]}"; do
    pid=${watched[i]}
    awk -v t0="${start[i]}" -v t1="$(cpu_ticks "$pid")" -v hz="$ticks_per_second" -v w0="$began" -v w1="$ended" \
      -v rss="${peak[i]}" 'BEGIN { printf "%.2f %.1f\n", 100 * (t1 - t0) / hz / (w1 - w0), rss / 1024 }'
  done
}

port_of() {  # the control port a program reports on standard error
  local line
  for _ in $(seq 1 100); do
    line=$(grep -o 'listening on control port [0-9]*' "$work/$1.err" || true)
    [ -n "$line" ] && { echo "${line##* }"; return; }
    sleep 0.1
  done
  echo "program $1 did not start listening" >&2; exit 1
}

echo "== idle between calls, ${seconds}s"
start_program callee
callee=${pids[0]}
port=$(port_of callee)
ZORBI_VIDEO_DRIVER=none start_program nocamera
nocamera=${pids[1]}
"$floor_program" 2>/dev/null &
floor=$!
pids+=("$floor")
sleep 7  # the splash closes after five seconds
results=$(measure "$callee" "$nocamera" "$floor")
read -r idle_cpu idle_rss <<<"$(sed -n 1p <<<"$results")"
read -r nocamera_cpu nocamera_rss <<<"$(sed -n 2p <<<"$results")"
read -r floor_cpu _ <<<"$(sed -n 3p <<<"$results")"
echo "callee idle, test camera in the self view: ${idle_cpu}% of one core, ${idle_rss} MB resident at most"
echo "idle without a camera: ${nocamera_cpu}% of one core, ${nocamera_rss} MB resident at most"
echo "floor, a Qt program with only a 10 ms timer: ${floor_cpu}% of one core"
awk -v a="$idle_cpu" -v b="$nocamera_cpu" -v f="$floor_cpu" \
  'BEGIN { printf "above the floor: %.2f%% with the camera, %.2f%% without\n", a - f, b - f }'
kill -TERM "$nocamera"; wait "$nocamera" || true
pids=("$callee" "$floor")

echo "== in a call, ${seconds}s"
start_program caller --call "127.0.0.1:$port"
caller=${pids[2]}
sleep 10  # splash, then the call comes up
results=$(measure "$caller" "$callee" "$floor")
read -r caller_cpu caller_rss <<<"$(sed -n 1p <<<"$results")"
read -r callee_cpu callee_rss <<<"$(sed -n 2p <<<"$results")"
read -r call_floor_cpu _ <<<"$(sed -n 3p <<<"$results")"
echo "caller in call: ${caller_cpu}% of one core, ${caller_rss} MB resident at most"
echo "callee in call: ${callee_cpu}% of one core, ${callee_rss} MB resident at most"
echo "floor during the call: ${call_floor_cpu}% of one core"
kill -TERM "$floor"; wait "$floor" || true

# The call was real: both speakers played speech, and the callee saw the hang-up.
pids=("$callee")
kill -TERM "$caller"; wait "$caller" || true
sleep 1
kill -TERM "$callee"; wait "$callee" || true
pids=()
for side in caller callee; do
  echo "$side heard $(( ($(stat -c %s "$work/$side-heard.wav" 2>/dev/null || echo 44) - 44) / 8000 )) s of speech"
done
grep -q "Disconnected from 127.0.0.1" "$work/callee/zorb.log" && echo "callee logged the hang-up"

within() { awk -v v="$1" -v limit="$2" 'BEGIN { exit !(v <= limit) }'; }
above() { awk -v v="$1" -v f="$2" 'BEGIN { printf "%.2f", v - f }'; }
goal() {  # what, measured, floor, allowed above the floor
  local verdict=met
  within "$(above "$2" "$3")" "$4" || verdict="NOT MET"
  echo "$1: $(above "$2" "$3")% of one core above the floor (goal at most $4%): $verdict"
}
goal "idle with the test camera" "$idle_cpu" "$floor_cpu" 0.15
goal "caller in the call" "$caller_cpu" "$call_floor_cpu" 1
goal "callee in the call" "$callee_cpu" "$call_floor_cpu" 1
verdict=ok
for v in "$caller_rss" "$callee_rss" "$idle_rss"; do within "$v" 80 || verdict="over budget"; done
echo "memory budget (<= 80 MB resident): $verdict"
