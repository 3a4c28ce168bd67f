# A CAN ECU behind the simulated USB-CAN interface through the same commands as a serial or USB
# one: identification, whole images (backup, copy, restore, every byte checked), parameters and
# live values, a live value across a 256-byte page boundary, and an interface pulled out while
# an image is sent.
source "$(dirname "$0")/lib.sh"

export CALVORA_SETTINGS="$E2E_DIR/settings.ini"
NAME='VID_FEFE&PID_0002#1'
ECU="can:1"
cfg() { "$CLI" "$@" --config "$DEMO_CONFIG" --usb-bus "$USB_BUS" 2>>"$E2E_DIR/stderr"; }

write_ecu_image "$E2E_DIR/image.bin"
# A USB ECU on the same bus: the default interface of can: is the first USB-CAN one.
"$ECUSIM" usb --bus "$E2E_DIR/usbbus" --name 'VID_FEFE&PID_0001#1' --quiet &
USB_ECU_PID=$!
trap 'kill "$USB_ECU_PID" 2>/dev/null || true; wait "$USB_ECU_PID" 2>/dev/null || true; cleanup' EXIT
start_usbcan_sim "$NAME" --channels 1,3 --chip-start 8000 --image "$E2E_DIR/image.bin"

# Identification by channel and by identifier pair, with the interface chosen and by default.
expect_eq "#510dm01a" "$("$CLI" ecu identify --ecu "$ECU" --usb-bus "$USB_BUS")" "identifier"
expect_eq "#510dm01a" "$("$CLI" ecu identify --ecu can:0CBE1301:0CBE0113 --usb-bus "$USB_BUS" \
  --can-interface "$NAME")" "identifier by pair"
expect_eq "00012345" "$("$CLI" ecu serial --ecu can:3 --usb-bus "$USB_BUS")" "serial number"
for bad in can:2 can:8 can:x:1; do
  set +e
  "$CLI" ecu identify --ecu "$bad" --usb-bus "$USB_BUS" 2>>"$E2E_DIR/err"; rc=$?
  set -e
  expect_eq 1 "$rc" "exit status for $bad"
done
grep -q "give a channel 1-7 or an identifier pair" "$E2E_DIR/err" || fail "no message for can:8"

# Backup: every byte of the ECU's image lands in cv5_backup.ecc.
mkdir -p "$E2E_DIR/work"
out=$(cfg image backup --ecu "$ECU" --workdir "$E2E_DIR/work")
expect_eq "ChipFile Device [$E2E_DIR/work/cv5_backup.ecc]: written" "$out" "backup report"
cmp -s "$E2E_DIR/image.bin" "$E2E_DIR/work/cv5_backup.ecc" || fail "backup differs from the ECU image"

# Parameters: a scalar written and read back (and seen in the ECU's memory); the pattern.
out=$(cfg param set --ecu "$ECU" CAL_IDLE_TARGET=950)
expect_eq "CAL_IDLE_TARGET: sent cells 0-0" "$out" "set report"
expect_eq "CAL_IDLE_TARGET = 950 rpm" "$(cfg param get --ecu "$ECU" CAL_IDLE_TARGET)" "scalar read back"
expect_eq "OK B603" "$(control "dump 1 8100 2")" "scalar in the ECU's memory"
expect_eq "RT_PATTERN = 0x78563412" "$(cfg param get --ecu "$ECU" --raw RT_PATTERN)" "byte order"

# ECU -> a new chipfile: the image with the changed scalar.
out=$(cfg image copy --from "ecu:$ECU" --to "chip:$E2E_DIR/tune" --new)
expect_eq "ChipFile Device [$E2E_DIR/tune.ecc]: written" "$out" "copy report"
want_after_idle_target_send "$E2E_DIR/image.bin" "$E2E_DIR/want.bin" "$E2E_DIR/tune.ecc"
cmp -s "$E2E_DIR/want.bin" "$E2E_DIR/tune.ecc" || fail "copied chipfile differs from the ECU image"

# A chipfile changed and sent to the ECU, then copied out again; the backup restored.
check_send_and_restore "$ECU"

# Live values: the loop counter moves, the pattern stays.
lines=$(cfg watch --ecu "$ECU" RT_COUNTER RT_PATTERN --count 4)
expect_eq 4 "$(printf '%s\n' "$lines" | wc -l)" "watch lines"
counters=$(printf '%s\n' "$lines" | sed -n 's/.*RT_COUNTER=\([0-9]*\).*/\1/p' | sort -u | wc -l)
[ "$counters" -ge 2 ] || fail "the counter did not move: $lines"

# A live value whose two bytes lie on both sides of the page boundary at 0200h, in a copy of the
# demo configuration with one more live parameter.
EDGE_CONFIG="$E2E_DIR/edge.ec2"
python3 - "$DEMO_CONFIG" "$EDGE_CONFIG" <<'PY'
import sys
d = open(sys.argv[1], "rb").read()
line = b"RT_PATTERN, Byte Order Pattern, , Fixed test pattern 12345678"
assert d.count(line) == 1
d = d.replace(line, line + b"\r\nRT_EDGE, Page Edge, , Value across a page boundary")
section = b"[RT_PATTERN]"
assert d.count(section) == 1
d = d.replace(section, b"[RT_EDGE]\r\npage = 0\r\naddress = 01FF\r\nbytes per cell = 2\r\n0 = RPM\r\n" + section)
open(sys.argv[2], "wb").write(d)
PY
expect_eq "OK" "$(control "set 1 1FE 77341299")" "seeding the ECU's memory"
expect_eq "OK 3412" "$(control "dump 1 1FF 2")" "the value in the ECU's memory"
edge=$("$CLI" watch --ecu "$ECU" --usb-bus "$USB_BUS" --config "$EDGE_CONFIG" RT_EDGE --count 1 2>>"$E2E_DIR/stderr")
[[ "$edge" =~ RT_EDGE=4660 ]] || fail "live value across the page boundary: $edge"
expect_eq "RT_EDGE = 4660 rpm" \
  "$("$CLI" param get --ecu "$ECU" --usb-bus "$USB_BUS" --config "$EDGE_CONFIG" RT_EDGE 2>>"$E2E_DIR/stderr")" \
  "loaded value across the page boundary"

# The interface is pulled out while the backup goes back: the restore fails, never succeeds.
check_unplugged_restore_fails "$ECU" disconnect=03.04@40
echo ok
