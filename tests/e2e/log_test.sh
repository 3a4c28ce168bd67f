# Logging live values of the simulated USB ECU into a session, reading it back and exporting it.
source "$(dirname "$0")/lib.sh"

export CALVORA_SETTINGS="$E2E_DIR/settings.ini"
NAME='VID_FEFE&PID_0001#1'
ECU="usb:$NAME"
start_usb_sim "$NAME" --chip-start 8000
cli() { "$CLI" "$@" 2>>"$E2E_DIR/stderr"; }

out=$(cli log record --config "$DEMO_CONFIG" --usb-bus "$USB_BUS" --ecu "$ECU" \
  RT_COUNTER RT_PATTERN --seconds 1.5 --out "$E2E_DIR/run")
case "$out" in "$E2E_DIR/run.lsn: "*" packets, Log Size:  "*) ;; *) fail "record report: $out" ;; esac
[ -s "$E2E_DIR/run.lsn.dat" ] || fail "no data file"
# The journal went once the session was saved.
[ ! -e "$E2E_DIR/.unsaved-recording.lsn" ] || fail "journal left behind"

info=$(cli log info "$E2E_DIR/run.lsn" --config "$DEMO_CONFIG")
printf '%s\n' "$info" | grep >/dev/null '^  0 RT_COUNTER (Live Data, Loop Counter)$' || fail "channels: $info"
packets=$(printf '%s\n' "$info" | sed -n 's/^Packets: //p')
[ "$packets" -ge 10 ] || fail "too few packets: $info"
# The data file is exactly its packets: 8 bytes a packet, 7 a sample or event.
samples=$(printf '%s\n' "$info" | sed -n 's/^Samples: //p')
events=$(printf '%s\n' "$info" | sed -n 's/^Events: //p')
expect_eq $((8 * packets + 7 * (samples + events))) "$(stat -c %s "$E2E_DIR/run.lsn.dat")" "data size"
# The pattern is logged once (it never changes), the counter moves.
cli log export "$E2E_DIR/run.lsn" --config "$DEMO_CONFIG" --interval 100 --units s \
  --out "$E2E_DIR/run.csv" >/dev/null
head -1 "$E2E_DIR/run.csv" | grep >/dev/null '^Event,Time (s),Loop Counter () 0 to 255,' || fail "csv header"
counters=$(tail -n +2 "$E2E_DIR/run.csv" | cut -d, -f3 | sort -u | wc -l)
[ "$counters" -ge 5 ] || fail "the counter did not move: $(cat "$E2E_DIR/run.csv")"
patterns=$(tail -n +2 "$E2E_DIR/run.csv" | cut -d, -f4 | sort -u | wc -l)
expect_eq 1 "$patterns" "pattern values"
sed -n 2p "$E2E_DIR/run.csv" | grep >/dev/null '^Start,0.000,' || fail "first row: $(sed -n 2p "$E2E_DIR/run.csv")"

# Under a German locale the file is the same.
LC_ALL=de_DE.UTF-8 cli log export "$E2E_DIR/run.lsn" --config "$DEMO_CONFIG" --interval 100 \
  --units s --out "$E2E_DIR/run.de.csv" >/dev/null
cmp -s "$E2E_DIR/run.csv" "$E2E_DIR/run.de.csv" || fail "the export depends on the locale"

# An interval below 1 ms is refused; a session that is not one is reported.
set +e
cli log export "$E2E_DIR/run.lsn" --config "$DEMO_CONFIG" --interval 0.5 --out "$E2E_DIR/x.csv"; rc=$?
set -e
expect_eq 2 "$rc" "exit status for a small interval"
[ ! -e "$E2E_DIR/x.csv" ] || fail "a file for a refused export"
set +e
cli log info "$E2E_DIR/run.csv"; rc=$?
set -e
expect_eq 1 "$rc" "exit status for a file that is no session"
# Memory of the on-board logger with the first-generation setup it was logged with: one
# channel (the loop counter at page 0, 44h, priority group 1), three values and a stop marker.
python3 - "$E2E_DIR" <<'PY'
import sys
d = sys.argv[1]
setup = bytearray(b"\xff" * 1792)
setup[128:133] = b"bench"
setup[256:262] = bytes([1, 0, 0x00, 0x44, 0x00, 0x00])
open(d + "/run.set", "wb").write(setup)
open(d + "/run.raw", "wb").write(bytes([0x03, 0x00, 0x0A, 0x03, 0x00, 0x0B, 0x03, 0x00, 0x0B, 0x80, 0xFF]))
PY
out=$(cli ecu-logger convert --config "$DEMO_CONFIG" --generation 1 --setup "$E2E_DIR/run.set" \
  --raw "$E2E_DIR/run.raw" --lsn "$E2E_DIR/ecu" --csv "$E2E_DIR/ecu.csv")
printf '%s\n' "$out" | grep >/dev/null "^$E2E_DIR/ecu.lsn: 3 packets, 1 channels$" || fail "convert: $out"
info=$(cli log info "$E2E_DIR/ecu.lsn" --config "$DEMO_CONFIG")
printf '%s\n' "$info" | grep >/dev/null '^  0 RT_COUNTER (Live Data, Loop Counter)$' || fail "ecu channels: $info"
printf '%s\n' "$info" | grep >/dev/null '^Events: 1$' || fail "stop marker: $info"
sed -n 2p "$E2E_DIR/ecu.csv" | grep >/dev/null '^Start,0,10$' || fail "ecu csv: $(head -3 "$E2E_DIR/ecu.csv")"
# A setup file of the wrong size is refused.
head -c 1000 "$E2E_DIR/run.set" >"$E2E_DIR/short.set"
set +e
cli ecu-logger convert --config "$DEMO_CONFIG" --generation 1 --setup "$E2E_DIR/short.set" \
  --raw "$E2E_DIR/run.raw" --lsn "$E2E_DIR/short"; rc=$?
set -e
expect_eq 1 "$rc" "exit status for a short setup"
[ ! -e "$E2E_DIR/short.lsn" ] || fail "files from a refused setup"
echo "log_test passed"
