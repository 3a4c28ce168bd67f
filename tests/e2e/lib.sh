# Shared helpers of the end-to-end tests: each test starts its own simulated ECU on a
# pseudo-terminal in a private folder and stops it when the test ends.
#   CLI=... ECUSIM=... bash test.sh
set -euo pipefail

: "${CLI:?path to calvora-cli}"
: "${ECUSIM:?path to calvora-ecusim}"

E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/calvora-e2e-XXXXXX")
SIM_PID=""
cleanup() {
  if [ -n "$SIM_PID" ]; then kill "$SIM_PID" 2>/dev/null || true; wait "$SIM_PID" 2>/dev/null || true; fi
  rm -rf "$E2E_DIR"
}
trap cleanup EXIT

# start_sim [simulator options...]: the port is $PORT, the control socket $CONTROL.
start_sim() {
  PORT="$E2E_DIR/ecu"
  CONTROL="$E2E_DIR/ecu.ctl"
  "$ECUSIM" serial --link "$PORT" --control "$CONTROL" --quiet "$@" &
  SIM_PID=$!
  for _ in $(seq 1 100); do
    [ -L "$PORT" ] && [ -S "$CONTROL" ] && return 0
    sleep 0.05
  done
  echo "simulator did not start" >&2
  return 1
}

stop_sim() {
  [ -n "$SIM_PID" ] || return 0
  kill "$SIM_PID" 2>/dev/null || true
  wait "$SIM_PID" 2>/dev/null || true
  SIM_PID=""
}

# control LINE: one command on the simulator's control socket; prints the answer.
control() {
  python3 - "$CONTROL" "$1" <<'PY'
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(10)
s.connect(sys.argv[1])
s.sendall((sys.argv[2] + "\n").encode())
s.shutdown(socket.SHUT_WR)
data = b""
while True:
    chunk = s.recv(65536)
    if not chunk:
        break
    data += chunk
sys.stdout.write(data.decode(errors="replace"))
PY
}

# fail MESSAGE: ends the test, leaving what is needed to diagnose it in the test's output: the
# CLI's error output (the folder holding it is removed on exit) and the simulator's status.
fail() {
  echo "FAIL: $*" >&2
  local f
  for f in "$E2E_DIR"/stderr "$E2E_DIR"/*.err; do
    [ -s "$f" ] || continue
    echo "--- ${f##*/}:" >&2
    tail -n 40 "$f" >&2
  done
  if [ -n "${CONTROL:-}" ] && [ -S "$CONTROL" ]; then
    echo "--- simulator status:" >&2
    control status >&2 2>/dev/null || echo "(no answer)" >&2
  fi
  exit 1
}

# expect_eq WANT GOT WHAT
expect_eq() { [ "$1" == "$2" ] || fail "$3: expected '$1', got '$2'"; }

# start_usb_sim NAME [simulator options...]: a simulated USB ECU plugged into the bus folder
# $USB_BUS (created on first use) as interface NAME; it is the test's simulator ($SIM_PID).
start_usb_sim() {
  local name=$1
  shift
  USB_BUS="$E2E_DIR/usbbus"
  mkdir -p "$USB_BUS"
  "$ECUSIM" usb --bus "$USB_BUS" --name "$name" --quiet "$@" &
  SIM_PID=$!
  for _ in $(seq 1 100); do
    [ -S "$USB_BUS/$name" ] && return 0
    sleep 0.05
  done
  echo "USB simulator did not start" >&2
  return 1
}

# start_usbcan_sim NAME [simulator options...]: a simulated USB-CAN interface (CAN ECUs on the
# channels of --channels, default 1-7) plugged into $USB_BUS as interface NAME, with its control
# socket at $CONTROL; it is the test's simulator ($SIM_PID).
start_usbcan_sim() {
  local name=$1
  shift
  USB_BUS="$E2E_DIR/usbbus"
  CONTROL="$E2E_DIR/usbcan.ctl"
  mkdir -p "$USB_BUS"
  "$ECUSIM" usbcan --bus "$USB_BUS" --name "$name" --control "$CONTROL" --quiet "$@" &
  SIM_PID=$!
  for _ in $(seq 1 100); do
    [ -S "$USB_BUS/$name" ] && [ -S "$CONTROL" ] && return 0
    sleep 0.05
  done
  echo "USB-CAN simulator did not start" >&2
  return 1
}

# The image an ECU holds after `param set CAL_IDLE_TARGET=950` on the demo configuration, as a
# copy to CHIPFILE shows it: IMAGE with the scalar at 0x100 and the modified stamp the send wrote
# ('M' and the time at the start of the reserved field, 0x7E00), written to WANT.
want_after_idle_target_send() {
    python3 - "$1" "$2" "$3" <<'PY'
import re, sys
d = bytearray(open(sys.argv[1], "rb").read())
d[0x100:0x102] = b"\xb6\x03"
stamp = open(sys.argv[3], "rb").read()[0x7E00:0x7E0D]
if not re.fullmatch(rb"M[0-9]{12}", stamp):
    sys.exit("no modified stamp in the image: %r" % stamp)
d[0x7E00:0x7E0D] = stamp
open(sys.argv[2], "wb").write(d)
PY
}

# hex_of FILE HEXOFFSET LENGTH: bytes of a file as hex digits.
hex_of() { python3 -c "import sys; d=open(sys.argv[1],'rb').read(); o=int(sys.argv[2],16); print(d[o:o+int(sys.argv[3])].hex().upper())" "$@"; }

# same_image A B: the two images agree outside the identification stamps that a send writes
# into the reserved field (image offsets 7E00-7E3F).
same_image() {
  [ "$(hex_of "$1" 0 32256)" == "$(hex_of "$2" 0 32256)" ] &&
    [ "$(hex_of "$1" 7E40 448)" == "$(hex_of "$2" 7E40 448)" ]
}

# write_ecu_image FILE: a USB or CAN ECU's calibration image, its identifier in the chip ID
# field, then a byte pattern.
write_ecu_image() {
  python3 - "$1" <<'PY'
import sys
d = bytearray((i * 7 + 3) & 0xFF for i in range(0x8000))
d[0:9] = b"#510dm01a"
open(sys.argv[1], "wb").write(d)
PY
}

# check_send_and_restore ECU: tune.ecc changed and sent to the ECU, then copied out again; the
# backup in work/ goes back. Needs the script's cfg.
check_send_and_restore() {
  local ecu=$1 out
  cfg param set --chip "$E2E_DIR/tune.ecc" CAL_IDLE_TARGET=1200 >/dev/null
  out=$(cfg image copy --from "chip:$E2E_DIR/tune.ecc" --to "ecu:$ecu")
  expect_eq "ECU $ecu: written" "$out" "send report"
  cfg image copy --from "ecu:$ecu" --to "chip:$E2E_DIR/sent" --new >/dev/null
  expect_eq "B004" "$(hex_of "$E2E_DIR/sent.ecc" 100 2)" "changed scalar in the ECU"
  same_image "$E2E_DIR/tune.ecc" "$E2E_DIR/sent.ecc" || fail "the ECU does not hold the sent image"

  out=$(cfg image restore --ecu "$ecu" --workdir "$E2E_DIR/work")
  expect_eq "ECU $ecu: written" "$out" "restore report"
  cfg image copy --from "ecu:$ecu" --to "chip:$E2E_DIR/restored" --new >/dev/null
  same_image "$E2E_DIR/image.bin" "$E2E_DIR/restored.ecc" || fail "restore did not bring the backup back"
}

# check_unplugged_restore_fails ECU FAULT: with the simulator's unplug fault FAULT set, the
# restore of the backup fails and says so, never succeeds.
check_unplugged_restore_fails() {
  local ecu=$1 out rc
  expect_eq "OK" "$(control "fault $2")" "fault set"
  set +e
  out=$("$CLI" image restore --ecu "$ecu" --workdir "$E2E_DIR/work" --config "$DEMO_CONFIG" \
    --usb-bus "$USB_BUS" 2>"$E2E_DIR/unplug.err"); rc=$?
  set -e
  [ "$rc" -ne 0 ] || fail "restore reported success after the unplug: $out"
  [[ "$out" == "ECU $ecu: write failed"* ]] || fail "no failure report after the unplug: $out"
  grep -q "ECU FAILED TO RESPOND" "$E2E_DIR/unplug.err" || fail "no failure message: $(cat "$E2E_DIR/unplug.err")"
}

# After a transfer the serial ECU stays at the raised speed until its line has been quiet for a
# while; waits (up to 5 s) until it is back at 4800 baud, so the next command opens there. Called
# after every send and every refused transfer.
wait_base_speed() {
  for _ in $(seq 1 100); do
    [[ "$(control status)" == *" baud=4800 "* ]] && return 0
    sleep 0.05
  done
  fail "the ECU did not return to 4800 baud"
}

