# The on-board logger of the simulated USB ECU driven end to end: refused setups, a setup sent
# and read back, logging on the simulator's clock, stop, upload, and the converted session
# compared with what the simulator says it recorded.
source "$(dirname "$0")/lib.sh"

export CALVORA_SETTINGS="$E2E_DIR/settings.ini"
NAME='VID_FEFE&PID_0001#1'
ECU="usb:$NAME"
CONTROL="$E2E_DIR/usb.ctl"
start_usb_sim "$NAME" --chip-start 8000 --control "$CONTROL"
for _ in $(seq 1 100); do [ -S "$CONTROL" ] && break; sleep 0.05; done
cli() { "$CLI" "$@" 2>>"$E2E_DIR/stderr"; }
logger() {
  local verb=$1
  shift
  cli ecu-logger "$verb" --config "$DEMO_CONFIG" --usb-bus "$USB_BUS" --ecu "$ECU" "$@"
}
# has_line TEXT LINE: TEXT holds LINE as a whole line (no pipe: grep -q leaving early would
# break the writer under pipefail).
has_line() { [[ $'\n'"$1"$'\n' == *$'\n'"$2"$'\n'* ]]; }
# refused EXPECTED-TEXT COMMAND...: the command fails and says why.
refused() {
  local want=$1 rc before
  shift
  touch "$E2E_DIR/stderr"
  before=$(stat -c %s "$E2E_DIR/stderr")
  set +e
  "$@" >/dev/null; rc=$?
  set -e
  [ "$rc" -ne 0 ] || fail "not refused: $*"
  [[ $(tail -c +$((before + 1)) "$E2E_DIR/stderr") == *"$want"* ]] || fail "refusal of $*"
}

status=$(logger status)
has_line "$status" 'Current ECU Logging Status: IDLE - Not logging' || fail "status: $status"
has_line "$status" 'Current Channel Setup Status: No setup' || fail "status: $status"
has_line "$status" 'Dedicated Logging Memory: 256 Kb' || fail "status: $status"

# Refused setups: none of them reaches the logger.
refused "There are no parameters in this setup." logger setup --yes
overflow=()
for _ in $(seq 1 33); do overflow+=(--channel RT_COUNTER); done
refused "Cannot add any more channels. You already have the maximum allowed" \
  logger setup --yes "${overflow[@]}"
refused "give --yes" logger setup --channel RT_COUNTER
expect_eq 'OK status 6 used 0' "$(control 'logger status')" "logger untouched by refusals"

# Engine speed (two bytes) every cycle, throttle every 2nd, the counter every 4th; logging is
# suspended while the idle switch is on.
logger setup --yes --channel RT_ENGINESPEED:1 --channel RT_THROTTLE:2 --channel RT_COUNTER:3 \
  --condition RT_IDLE_SWITCH:2:1 --save "$E2E_DIR/run.set" >"$E2E_DIR/setup.out"
grep -q '^channel 1: Throttle Position, priority 2, every 6 milliseconds$' "$E2E_DIR/setup.out" \
  || fail "setup: $(cat "$E2E_DIR/setup.out")"
expect_eq 288 "$(stat -c %s "$E2E_DIR/run.set")" ".set size"
back=$(logger setup --read)
expect_eq "$(grep '^channel' "$E2E_DIR/setup.out")" "$(printf '%s\n' "$back" | grep '^channel')" "setup read back"

# A .set file of the wrong size is refused and the logger keeps its setup.
head -c 200 "$E2E_DIR/run.set" >"$E2E_DIR/short.set"
refused "Can't open logging setup file." logger setup --yes --load "$E2E_DIR/short.set"
has_line "$(logger status)" 'Current Channel Setup Status: 3 channels to log' \
  || fail "setup lost after a refused load"

logger start
sleep 0.6
has_line "$(logger status)" 'Current ECU Logging Status: LOGGING DATA' || fail "not logging"
has_line "$(logger status)" 'Current Channel Setup Status: Cannot determine until logging is idle' \
  || fail "setup status while logging"
control 'set 6A 01' >/dev/null
sleep 0.3
has_line "$(logger status)" 'Current ECU Logging Status: LOGGING SUSPENDED due to a user-defined condition' \
  || fail "not suspended: $(logger status)"
control 'set 6A 00' >/dev/null
sleep 0.3
control 'logger power-cycle' >/dev/null
sleep 0.3
logger stop
used=$(control 'logger status' | sed -n 's/^OK status 6 used //p')
[ "${used:-0}" -gt 1000 ] || fail "too little logged: $(control 'logger status')"

logger upload --lsn "$E2E_DIR/run" --csv "$E2E_DIR/run.csv" >"$E2E_DIR/upload.out"
grep -q "^$E2E_DIR/run.lsn: [0-9]* packets$" "$E2E_DIR/upload.out" || fail "upload: $(cat "$E2E_DIR/upload.out")"
expect_eq "$used" "$(stat -c %s "$E2E_DIR/run.raw")" "raw upload kept"
ls "$E2E_DIR"/~~ecutemplog.* >/dev/null 2>&1 && fail "temporary upload file left behind"
[[ $(head -1 "$E2E_DIR/run.csv") == 'Event,Time (ms),Engine Speed'* ]] || fail "csv: $(head -1 "$E2E_DIR/run.csv")"

# The session holds exactly the changes of what the simulator recorded, at its times.
control 'logger truth' >"$E2E_DIR/truth"
python3 - "$E2E_DIR/truth" "$E2E_DIR/run.lsn.dat" <<'PY' || fail "session differs from the simulator's record"
import struct, sys
lines = open(sys.argv[1]).read().split("\n")
assert lines[0] == "OK", lines[0]
want, seen = [], {}
for line in lines[1:]:
    if line == "END":
        break
    f = line.split()
    if f[0] == "value":
        t, ch, v = int(f[1]), int(f[2]), int(f[3])
        if seen.get(ch) != v:
            want.append((t, ch, v))
            seen[ch] = v
    elif f[2] in ("resume", "stop", "reset"):
        seen = {}
data = open(sys.argv[2], "rb").read()
got, events, at = [], [], 0
while at + 8 <= len(data):
    tick, n = struct.unpack_from("<II", data, at)
    at += 8
    for _ in range(n):
        ch, kind, v = struct.unpack_from("<HBI", data, at)
        at += 7
        (got if kind == 0 else events).append((tick, ch, v) if kind == 0 else kind)
assert at == len(data), "trailing bytes"
assert len(want) > 200, len(want)
if got != want:
    for i, (g, w) in enumerate(zip(got, want)):
        if g != w:
            print("first difference at", i, "got", g, "want", w, file=sys.stderr)
            break
    print(len(got), "samples, want", len(want), file=sys.stderr)
    sys.exit(1)
# Suspend, resume, reset (the power cycle) and stop, in that order.
assert events == [1, 2, 3, 6], events
PY

# Memory full stops the logger by itself.
control 'logger memory 600' >/dev/null
logger setup --yes --channel RT_ENGINESPEED:1 >/dev/null
logger start
sleep 0.5
has_line "$(logger status)" 'Current ECU Logging Status: MEMORY FULL. Logging stopped.' \
  || fail "memory full: $(logger status)"
has_line "$(logger status)" 'Current Memory Status: 99.50 % USED - (597 bytes)' \
  || fail "memory full: $(logger status)"
echo "ecu logger: ok"
