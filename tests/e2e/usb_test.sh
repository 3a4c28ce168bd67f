# A USB ECU through the same commands as a serial one: identification, whole images (backup,
# copy, restore, every byte checked), parameters and live values; an unplug mid-send fails.
source "$(dirname "$0")/lib.sh"

export CALVORA_SETTINGS="$E2E_DIR/settings.ini"
NAME='VID_FEFE&PID_0001#1'
ECU="usb:$NAME"
cfg() { "$CLI" "$@" --config "$DEMO_CONFIG" --usb-bus "$USB_BUS" 2>>"$E2E_DIR/stderr"; }

# The ECU's calibration image: its identifier in the chip ID field, then a byte pattern.
write_ecu_image "$E2E_DIR/image.bin"
# The default group security code is the one the program derives from the identifier.
CONTROL="$E2E_DIR/usb.ctl"
start_usb_sim "$NAME" --chip-start 8000 --image "$E2E_DIR/image.bin" --control "$CONTROL"

# Identification, with the bus from the option and from the environment.
expect_eq "#510dm01a" "$("$CLI" ecu identify --ecu "$ECU" --usb-bus "$USB_BUS")" "identifier"
expect_eq "00012345" "$(CALVORA_USB_BUS="$USB_BUS" "$CLI" ecu serial --ecu "$ECU")" "serial number"
set +e
"$CLI" ecu identify --ecu "usb:VID_FEFE&PID_0001#9" --usb-bus "$USB_BUS" 2>"$E2E_DIR/err"; rc=$?
set -e
expect_eq 1 "$rc" "exit status for an interface that is not there"

# Backup: every byte of the ECU's image lands in cv5_backup.ecc.
mkdir -p "$E2E_DIR/work"
out=$(cfg image backup --ecu "$ECU" --workdir "$E2E_DIR/work")
expect_eq "ChipFile Device [$E2E_DIR/work/cv5_backup.ecc]: written" "$out" "backup report"
cmp -s "$E2E_DIR/image.bin" "$E2E_DIR/work/cv5_backup.ecc" || fail "backup differs from the ECU image"

# Parameters: a scalar written and read back; the pattern read as a 32-bit value.
out=$(cfg param set --ecu "$ECU" CAL_IDLE_TARGET=950)
expect_eq "CAL_IDLE_TARGET: sent cells 0-0" "$out" "set report"
expect_eq "CAL_IDLE_TARGET = 950 rpm" "$(cfg param get --ecu "$ECU" CAL_IDLE_TARGET)" "scalar read back"
expect_eq "RT_PATTERN = 0x78563412" "$(cfg param get --ecu "$ECU" --raw RT_PATTERN)" "byte order"

# ECU -> a new chipfile: the image with the changed scalar (cells least significant byte first).
out=$(cfg image copy --from "ecu:$ECU" --to "chip:$E2E_DIR/tune" --new)
expect_eq "ChipFile Device [$E2E_DIR/tune.ecc]: written" "$out" "copy report"
expect_eq "B603" "$(hex_of "$E2E_DIR/tune.ecc" 100 2)" "scalar in the chipfile"
want_after_idle_target_send "$E2E_DIR/image.bin" "$E2E_DIR/want.bin" "$E2E_DIR/tune.ecc"
cmp -s "$E2E_DIR/want.bin" "$E2E_DIR/tune.ecc" || fail "copied chipfile differs from the ECU image"

# A chipfile changed and sent to the ECU, then copied out again; the backup restored.
check_send_and_restore "$ECU"

# Live values: the loop counter moves, the pattern stays.
lines=$(cfg watch --ecu "$ECU" RT_COUNTER RT_PATTERN --count 4)
expect_eq 4 "$(printf '%s\n' "$lines" | wc -l)" "watch lines"
counters=$(printf '%s\n' "$lines" | sed -n 's/.*RT_COUNTER=\([0-9]*\).*/\1/p' | sort -u | wc -l)
[ "$counters" -ge 2 ] || fail "the counter did not move: $lines"
printf '%s\n' "$lines" | grep >/dev/null 'RT_PATTERN=' || fail "no pattern in the watch lines: $lines"

# A wrong group code: the ECU refuses and the command fails.
set +e
cfg param get --ecu "$ECU" --key GRP999 CAL_IDLE_TARGET >/dev/null; rc=$?
set -e
expect_eq 1 "$rc" "exit status with a wrong group code"
grep -q "THIS IS A PROTECTED ECU" "$E2E_DIR/stderr" || fail "protected-ECU message missing"

# The interface is pulled out at a Write Data while the backup goes back: the restore fails,
# never succeeds.
check_unplugged_restore_fails "$ECU" disconnect=08.00@20
echo ok
