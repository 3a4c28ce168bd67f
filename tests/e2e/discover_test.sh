# Device discovery: a serial and a USB ECU are both found; an unplugged USB interface is reported
# lost, then recovered when it comes back, and stays one interface.
source "$(dirname "$0")/lib.sh"

# Keep the settings and the interface-in-use marker of this run private.
export CALVORA_SETTINGS="$E2E_DIR/settings.ini"
export XDG_RUNTIME_DIR="$E2E_DIR/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

BUS="$E2E_DIR/bus"
mkdir -p "$BUS"
NAME='VID_FEFE&PID_0001#7'
USB_PID=""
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
trap 'stop_usb; cleanup' EXIT

# wait_for TEXT: until the search output holds TEXT (at most 15 s).
OUT="$E2E_DIR/discover.out"
wait_for() {
  for _ in $(seq 1 300); do grep -qF -- "$1" "$OUT" && return 0; sleep 0.05; done
  cat "$OUT" >&2
  fail "no '$1' in the search output"
}

start_sim
start_usb

# Both at once, each with its kind, port, identifier and state.
out=$("$CLI" discover --timeout 2 --ports "$PORT" --usb-bus "$BUS")
grep -qxF "found serial $PORT #510dm01a ready" <<<"$out" || fail "serial ECU not found: $out"
grep -qxF "found usb USB0: #923xy07b ready sim:$BUS/$NAME" <<<"$out" || fail "USB ECU not found: $out"

# Unplug and plug in again while the search runs.
"$CLI" discover --timeout 12 --ports "$PORT" --usb-bus "$BUS" >"$OUT" &
CLI_PID=$!
wait_for "found usb USB0: #923xy07b ready"
stop_usb
wait_for "Lost USB device. Path sim:$BUS/$NAME; Last id #923xy07b"
start_usb
wait_for "Recovered lost USB device. Path sim:$BUS/$NAME"
wait "$CLI_PID" || fail "discover failed: $(cat "$OUT")"

lost_line=$(grep -nF "Lost USB device" "$OUT" | cut -d: -f1)
recovered_line=$(grep -nF "Recovered lost USB device" "$OUT" | cut -d: -f1)
[ "$lost_line" -lt "$recovered_line" ] || fail "recovered before lost: $(cat "$OUT")"
expect_eq 1 "$(grep -cF "Lost USB device" "$OUT")" "lost reported once"
expect_eq 1 "$(grep -c '^interface ' "$OUT")" "interfaces listed"
grep -qxF "interface sim:$BUS/$NAME ready #923xy07b" "$OUT" || fail "interface not ready again: $(cat "$OUT")"
expect_eq 1 "$(grep -cF "found usb USB0: #923xy07b" "$OUT")" "USB ECU listed"
echo ok
