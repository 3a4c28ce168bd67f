# Whole calibration images between the simulated ECU and chipfiles: ECU to a new chipfile, the
# chipfile changed and sent back with its identification stamps, a PIN-coded ECU copied to two
# targets, backup and restore, and a send that loses the line.
source "$(dirname "$0")/lib.sh"

export CALVORA_SETTINGS="$E2E_DIR/settings.ini"
cfg() { "$CLI" "$@" --config "$DEMO_CONFIG" 2>>"$E2E_DIR/stderr"; }
# hex_of FILE HEXOFFSET LENGTH: bytes of a file as hex digits (upper case, as the simulator dumps).
hex_of() { python3 -c "import sys; d=open(sys.argv[1],'rb').read(); o=int(sys.argv[2],16); print(d[o:o+int(sys.argv[3])].hex().upper())" "$@"; }
# dump ADDR LEN: the ECU's bytes without the "OK ".
dump() { control "dump $1 $2" | sed -n 's/^OK //p' | tr -d '\n'; }

start_sim --chip-start 8000
# Give the ECU something to copy: an idle target of 950 rpm and a bit of everything else.
control "set 8100 B603" >/dev/null
control "set 9000 0102030405060708090A0B0C0D0E0F10" >/dev/null

# ECU -> a new chipfile: every byte of the image, in address order.
out=$(cfg image copy --from "ecu:$PORT" --to "chip:$E2E_DIR/tune" --new)
expect_eq "ChipFile Device [$E2E_DIR/tune.ecc]: written" "$out" "copy report"
[ -f "$E2E_DIR/tune.ecc" ] || fail "the new chipfile has no .ecc name"
expect_eq 32768 "$(stat -c %s "$E2E_DIR/tune.ecc")" "chipfile size"
expect_eq "$(dump 8000 32768)" "$(hex_of "$E2E_DIR/tune.ecc" 0 32768)" "chipfile holds the ECU image"

# A new chipfile may not overwrite an existing file.
set +e
cfg image copy --from "ecu:$PORT" --to "chip:$E2E_DIR/tune.ecc" --new >/dev/null; rc=$?
set -e
expect_eq 1 "$rc" "exit status for an existing new chipfile"
grep -q "You can't select a filename that already exists" "$E2E_DIR/stderr" || fail "exists warning missing"

# Change the chipfile, then send it to the ECU: the bytes and the stamps arrive.
cfg param set --chip "$E2E_DIR/tune.ecc" CAL_IDLE_TARGET=1200 >/dev/null
touch -d "2023-11-30 22:45:01" "$E2E_DIR/tune.ecc"
control "transcript clear" >/dev/null
out=$(cfg image copy --from "chip:$E2E_DIR/tune.ecc" --to "ecu:$PORT")
wait_base_speed
expect_eq "ECU $PORT: written" "$out" "send report"
expect_eq "B004" "$(dump 8100 2)" "changed scalar in the ECU"
expect_eq "$(hex_of "$E2E_DIR/tune.ecc" 0 32256)" "$(dump 8000 32256)" "image below the reserved field"
expect_eq "$(hex_of "$E2E_DIR/tune.ecc" 7E40 448)" "$(dump FE40 448)" "image above the reserved field"
# The reserved field: MOD, ECCNAME, DATE, TIME, ECCDATE, ECCTIME, each ended by a zero byte.
stamps=$(python3 -c "
import sys
d = bytes.fromhex(sys.argv[1])
print('|'.join(x.decode() for x in d.rstrip(b'\0').split(b'\0')))" "$(dump FE00 64)")
IFS='|' read -r mod name date time eccdate ecctime <<<"$stamps"
expect_eq "C000000000000" "$mod" "MOD stamp"
expect_eq "tune.ecc" "$name" "ECCNAME stamp"
[[ "$date" =~ ^[0-9]{2}-[0-9]{2}-[0-9]{4}$ ]] || fail "DATE stamp: $date"
[[ "$time" =~ ^[0-9]{2}:[0-9]{2}\.[0-9]{2}$ ]] || fail "TIME stamp: $time"
expect_eq "30-11-2023" "$eccdate" "ECCDATE stamp"
expect_eq "22:45.01" "$ecctime" "ECCTIME stamp"
# The CLI reads every target back after writing it.
[[ "$(control transcript)" == *upload* ]] || fail "no read-back after the send"

# A text file is no calibration: refused with the reason and exit 1, the ECU untouched; --force
# sends it anyway.
printf 'not a tune file' >"$E2E_DIR/wrong.ecc"
before=$(dump 8000 32768)
control "transcript clear" >/dev/null
set +e
out=$(cfg image copy --from "chip:$E2E_DIR/wrong.ecc" --to "ecu:$PORT"); rc=$?
set -e
expect_eq 1 "$rc" "exit status of a refused image"
grep -q "The chipfile wrong.ecc is 15 bytes long, but the configuration's Chip Length is 32768 bytes." \
  "$E2E_DIR/stderr" || fail "length problem not stated"
grep -q "The chip ID area of the chipfile wrong.ecc holds no identifier" "$E2E_DIR/stderr" ||
  fail "identifier problem not stated"
grep -q "give --force" "$E2E_DIR/stderr" || fail "no hint at --force"
expect_eq "$before" "$(dump 8000 32768)" "ECU memory after a refused image"
[[ "$(control transcript)" != *download* ]] || fail "a download started before the answer"
set +e
cfg image copy --from "chip:$E2E_DIR/wrong.ecc" --to "ecu:$PORT" --force >/dev/null; rc=$?
set -e
wait_base_speed
expect_eq 0 "$rc" "exit status with --force"
expect_eq "$(hex_of "$E2E_DIR/wrong.ecc" 0 15)" "$(dump 8000 15)" "forced image in the ECU"
# The saved tune goes back, so the restore below starts from it.
cfg image copy --from "chip:$E2E_DIR/tune.ecc" --to "ecu:$PORT" >/dev/null
wait_base_speed

# Backup and restore of a chipfile through cv5_backup.ecc in the working directory.
mkdir -p "$E2E_DIR/work"
set +e
cfg image restore --chip "$E2E_DIR/tune.ecc" --workdir "$E2E_DIR/work" >/dev/null; rc=$?
set -e
expect_eq 1 "$rc" "restore without a backup"
cfg image backup --chip "$E2E_DIR/tune.ecc" --workdir "$E2E_DIR/work" >/dev/null
cmp -s "$E2E_DIR/tune.ecc" "$E2E_DIR/work/cv5_backup.ecc" || fail "backup differs"
cp "$E2E_DIR/tune.ecc" "$E2E_DIR/saved.ecc"
cfg param set --chip "$E2E_DIR/tune.ecc" CAL_IDLE_TARGET=700 >/dev/null
cfg image restore --chip "$E2E_DIR/tune.ecc" --workdir "$E2E_DIR/work" >/dev/null
cmp -s "$E2E_DIR/tune.ecc" "$E2E_DIR/saved.ecc" || fail "restore did not bring the backup back"
stop_sim

# A PIN-coded ECU: its PIN goes to both targets, whose images have an empty PIN field first.
start_sim --chip-start 8000 --pin 4321 --pin-record FFF0
SOURCE_PORT=$PORT SOURCE_CONTROL=$CONTROL SOURCE_PID=$SIM_PID
PORT2="$E2E_DIR/ecu2" CONTROL2="$E2E_DIR/ecu2.ctl"
"$ECUSIM" serial --link "$PORT2" --control "$CONTROL2" --quiet --chip-start 8000 --pin-record FFF0 &
SIM2_PID=$!
trap 'kill $SIM2_PID 2>/dev/null || true; cleanup' EXIT
for _ in $(seq 1 100); do [ -L "$PORT2" ] && [ -S "$CONTROL2" ] && break; sleep 0.05; done
control "set 8100 B603" >/dev/null
out=$(cfg image copy --from "ecu:$SOURCE_PORT" --to "chip:$E2E_DIR/pin.ecc" --to "ecu:$PORT2" --new)
CONTROL=$CONTROL2 wait_base_speed
expect_eq "ChipFile Device [$E2E_DIR/pin.ecc]: written, PIN carried
ECU $PORT2: written, PIN carried" "$out" "PIN copy report"
CONTROL=$CONTROL2
expect_eq "E1101EEF" "$(dump FFF0 4)" "PIN record of the second ECU"
[[ "$(control status)" == *"pin=set"* ]] || fail "the second ECU is not PIN coded"
expect_eq "B603" "$(dump 8100 2)" "image in the second ECU"
expect_eq "E1101EEF" "$(hex_of "$E2E_DIR/pin.ecc" 7FF0 4)" "PIN field of the chipfile"
expect_eq "CAL_IDLE_TARGET = 950 rpm" "$(cfg param get --ecu "$PORT2" --pin 4321 CAL_IDLE_TARGET)" \
  "second ECU read with the carried PIN"

# The line goes quiet during a send: after the identifier, the PIN read, the unlock and the
# speed change (14 bytes) the ECU says nothing more, so the download is never confirmed.
control "fault mute=14" >/dev/null
set +e
out=$(cfg image copy --from "chip:$E2E_DIR/tune.ecc" --to "ecu:$PORT2" --no-verify); rc=$?
set -e
expect_eq 1 "$rc" "exit status of a send that lost the line"
[[ "$out" == *"write failed"* ]] || fail "lost line not reported as a failed write: $out"
# Later in the line: the send goes through, the read-back does not.
control "fault clear" >/dev/null
control "power-cycle" >/dev/null
control "fault mute=500" >/dev/null
set +e
out=$(cfg image copy --from "chip:$E2E_DIR/tune.ecc" --to "ecu:$PORT2"); rc=$?
set -e
expect_eq 1 "$rc" "exit status of a read-back that lost the line"
[[ "$out" == *"verify failed"* ]] || fail "lost read-back not reported: $out"
kill "$SIM2_PID" 2>/dev/null || true
wait "$SIM2_PID" 2>/dev/null || true
echo ok
