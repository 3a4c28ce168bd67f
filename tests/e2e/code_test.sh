# Code download and reboot through the command-line tool against the simulated serial ECU.
source "$(dirname "$0")/lib.sh"

# A code file of 32 bytes at linear 10000h (segment record, two data records, end record).
python3 - "$E2E_DIR" <<'PY'
import sys
def rec(t, a, data):
    b = [len(data), a >> 8, a & 255, t] + list(data)
    return ":" + "".join("%02X" % x for x in b) + "%02X" % ((-sum(b)) & 255) + "\r\n"
d = sys.argv[1]
code = rec(2, 0, [0x10, 0]) + rec(0, 0, range(16)) + rec(0, 16, range(16, 32)) + ":00000001FF\r\n"
open(d + "/910dm01a.h86", "w").write(code)
open(d + "/920dm01a.h86", "w").write(code)
open(d + "/910bad.h86", "w").write(code.replace("0102", "0103", 1))
import os
os.mkdir(d + "/boot")
open(d + "/boot/71M01001.h86", "w").write(rec(0, 0xF600, range(40)) + ":00000001FF\r\n")
open(d + "/boot/B1M01001.h86", "w").write(code)
PY
WANT=$(python3 -c "print(''.join('%02X' % i for i in range(32)))")

start_sim --code-erase-ms 200
out=$("$CLI" code download --ecu "$PORT" --file "$E2E_DIR/910dm01a.h86" --speed 38400 2>&1)
[[ "$out" == *"Code transfer was completed successfully."* ]] || fail "download: $out"
[[ "$out" == *"the default data step is skipped"* ]] || fail "no --config not said: $out"
expect_eq "OK $WANT" "$(control "flash 10000 32" | tr -d '\n')" "flash after download"

# A file for another ECU needs --yes; a bad file is refused with nothing sent.
set +e
out=$("$CLI" code download --ecu "$PORT" --file "$E2E_DIR/920dm01a.h86" 2>&1); rc=$?
set -e
expect_eq 1 "$rc" "mismatch without --yes"
[[ "$out" == *"is for a 920 ECU and the connected ECU is a 910"* ]] || fail "mismatch: $out"
control "power-cycle" >/dev/null
"$CLI" code download --ecu "$PORT" --file "$E2E_DIR/920dm01a.h86" --yes >/dev/null 2>&1 \
  || fail "mismatch with --yes"
control "transcript clear" >/dev/null
set +e
out=$("$CLI" code download --ecu "$PORT" --file "$E2E_DIR/910bad.h86" 2>&1); rc=$?
set -e
expect_eq 1 "$rc" "bad file"
[[ "$out" == *"Error(5): Code file invalid. The ECU has not been affected."* ]] || fail "bad: $out"
! control "transcript" | grep >/dev/null "flash erase" || fail "a bad file reached the ECU"

# A checksum failure reported by the ECU: result 17, and the ECU stays in boot mode.
control "fault code-handshake=2:C" >/dev/null
set +e
out=$("$CLI" code download --ecu "$PORT" --file "$E2E_DIR/910dm01a.h86" 2>&1); rc=$?
set -e
expect_eq 1 "$rc" "checksum failure"
[[ "$out" == *"Error(17): There was a checksum failure"* ]] || fail "checksum: $out"
control "fault clear" >/dev/null
expect_eq "#810dm01a" "$("$CLI" ecu identify --port "$PORT")" "boot mode after failure"
stop_sim

# Reboot of an ECU powered up in its bootstrap mode.
start_sim --bootstrap
out=$("$CLI" code reboot --port "$PORT" --option B1M01 --baud 57600 --boot-dir "$E2E_DIR/boot" \
  --app "$E2E_DIR/910dm01a.h86" 2>&1) || fail "reboot: $out"
[[ "$out" == *"Reboot process complete."* ]] || fail "reboot: $out"
expect_eq "OK $WANT" "$(control "flash 10000 32" | tr -d '\n')" "flash after reboot"
expect_eq "#510dm01a" "$("$CLI" ecu identify --port "$PORT")" "identifier after reboot"
stop_sim

# Debug Step Mode: Enter at the READY message, then each step is confirmed on the terminal; No
# at the third ends the run as cancelled. With --yes every step goes on without a question.
start_sim --bootstrap
set +e
out=$(printf '\ny\ny\nn\n' | "$CLI" code reboot --port "$PORT" --option B1M01 --baud 57600 \
  --boot-dir "$E2E_DIR/boot" --debug-steps 2>&1); rc=$?
set -e
expect_eq 1 "$rc" "reboot cancelled at a step"
[[ "$out" == *"Next Step: Send boot-loader (7xx file)."*"Boot-loader sent."*"Next Step: Wait for boot-loader to erase"*"User cancelled process."* ]] \
  || fail "debug steps: $out"
[[ "$out" != *"Waiting for boot-loader to erase flash"* ]] || fail "went on after No: $out"
stop_sim
start_sim --bootstrap
out=$("$CLI" code reboot --port "$PORT" --option B1M01 --baud 57600 --boot-dir "$E2E_DIR/boot" \
  --app "$E2E_DIR/910dm01a.h86" --debug-steps --yes </dev/null 2>&1) || fail "reboot --yes: $out"
[[ "$out" == *"Next Step: Download application code."*"Reboot process complete."* ]] \
  || fail "debug steps --yes: $out"
expect_eq "#510dm01a" "$("$CLI" ecu identify --port "$PORT")" "identifier after stepped reboot"
echo ok
