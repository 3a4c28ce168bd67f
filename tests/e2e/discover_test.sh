# Device discovery: a serial ECU, a USB ECU and two CAN ECUs behind a USB-CAN interface are all
# found in one search and each interface is listed once; an unplugged USB ECU or USB-CAN
# interface is reported lost, then recovered when it comes back, and stays one interface.
source "$(dirname "$0")/lib.sh"

# Keep the settings and the interface-in-use marker of this run private.
export CALVORA_SETTINGS="$E2E_DIR/settings.ini"
export XDG_RUNTIME_DIR="$E2E_DIR/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

BUS="$E2E_DIR/bus"
mkdir -p "$BUS"
NAME='VID_FEFE&PID_0001#7'
CAN_NAME='VID_FEFE&PID_0002#3'
# Outside the bus folder: a socket there without a vendor part would count as an interface.
CAN_CONTROL="$E2E_DIR/usbcan.ctl"
USB_PID=""
CAN_PID=""
start_usb() {
  "$ECUSIM" usb --bus "$BUS" --name "$NAME" --id "#923xy07b" --quiet &
  USB_PID=$!
  for _ in $(seq 1 100); do [ -S "$BUS/$NAME" ] && return 0; sleep 0.05; done
  fail "USB simulator did not start"
}
stop_usb() {
  kill "$USB_PID" 2>/dev/null || true
  wait "$USB_PID" 2>/dev/null || true
  USB_PID=""
}
start_usbcan() {
  "$ECUSIM" usbcan --bus "$BUS" --name "$CAN_NAME" --channels 1,3 --id "#620ab03c" \
    --control "$CAN_CONTROL" --quiet &
  CAN_PID=$!
  for _ in $(seq 1 100); do [ -S "$BUS/$CAN_NAME" ] && [ -S "$CAN_CONTROL" ] && return 0; sleep 0.05; done
  fail "USB-CAN simulator did not start"
}
stop_usbcan() {
  kill "$CAN_PID" 2>/dev/null || true
  wait "$CAN_PID" 2>/dev/null || true
  CAN_PID=""
}
can_control() { CONTROL="$CAN_CONTROL" control "$1"; }
trap 'stop_usb; stop_usbcan; cleanup' EXIT

# wait_for TEXT: until the search output holds TEXT (at most 15 s).
OUT="$E2E_DIR/discover.out"
wait_for() {
  for _ in $(seq 1 300); do grep -qF -- "$1" "$OUT" && return 0; sleep 0.05; done
  cat "$OUT" >&2
  fail "no '$1' in the search output"
}

start_sim
start_usb
start_usbcan
CAN_PATH="sim:$BUS/$CAN_NAME"

# All at once, each with its kind, port, identifier and state; channel 2 has no ECU.
out=$("$CLI" discover --timeout 2 --ports "$PORT" --can 1,2,3 --usb-bus "$BUS")
grep -qxF "found serial $PORT #510dm01a ready" <<<"$out" || fail "serial ECU not found: $out"
grep -qxF "found usb USB0: #923xy07b ready sim:$BUS/$NAME" <<<"$out" || fail "USB ECU not found: $out"
grep -qxF "found can CAN1: #620ab03c ready $CAN_PATH+ORVCAN,0,1,0CBE1101,0,2,0CBE0111" <<<"$out" ||
  fail "CAN ECU 1 not found: $out"
grep -qxF "found can CAN3: #620ab03c ready $CAN_PATH+ORVCAN,0,1,0CBE1301,0,2,0CBE0113" <<<"$out" ||
  fail "CAN ECU 3 not found: $out"
grep -qF "found can CAN2:" <<<"$out" && fail "silent CAN channel found: $out"
expect_eq 2 "$(grep -c '^interface ' <<<"$out")" "interfaces listed"
grep -qxF "interface $CAN_PATH ready CANIF0001" <<<"$out" || fail "USB-CAN interface not listed: $out"

# Unplug and plug in again while the search runs: the USB ECU by ending its simulator, the
# USB-CAN interface through its control socket.
"$CLI" discover --timeout 15 --ports "$PORT" --can 1,3 --usb-bus "$BUS" >"$OUT" &
CLI_PID=$!
wait_for "found usb USB0: #923xy07b ready"
wait_for "found can CAN3: #620ab03c ready"
stop_usb
wait_for "Lost USB device. Path sim:$BUS/$NAME; Last id #923xy07b"
start_usb
wait_for "Recovered lost USB device. Path sim:$BUS/$NAME"
[ "$(can_control unplug | head -c 2)" == "OK" ] || fail "usbcan unplug refused"
wait_for "Lost USB device. Path $CAN_PATH; Last id CANIF0001"
[ "$(can_control plug | head -c 2)" == "OK" ] || fail "usbcan plug refused"
wait_for "Recovered lost USB device. Path $CAN_PATH"
wait "$CLI_PID" || fail "discover failed: $(cat "$OUT")"

for path in "sim:$BUS/$NAME" "$CAN_PATH"; do
  lost_line=$(grep -nF "Lost USB device. Path $path;" "$OUT" | cut -d: -f1)
  recovered_line=$(grep -nF "Recovered lost USB device. Path $path" "$OUT" | cut -d: -f1)
  [ "$lost_line" -lt "$recovered_line" ] || fail "recovered before lost: $(cat "$OUT")"
  expect_eq 1 "$(grep -cF "Lost USB device. Path $path;" "$OUT")" "lost reported once"
done
expect_eq 2 "$(grep -c '^interface ' "$OUT")" "interfaces listed"
grep -qxF "interface sim:$BUS/$NAME ready #923xy07b" "$OUT" || fail "USB ECU not ready again: $(cat "$OUT")"
grep -qxF "interface $CAN_PATH ready CANIF0001" "$OUT" || fail "USB-CAN interface not ready again: $(cat "$OUT")"
expect_eq 1 "$(grep -cF "found usb USB0: #923xy07b" "$OUT")" "USB ECU listed"
echo ok
