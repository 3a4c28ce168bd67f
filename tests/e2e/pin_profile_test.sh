# PIN control on the simulated ECU and on a chipfile, the ECU's security lock, and user profiles
# that refuse device writes to the command-line tool.
source "$(dirname "$0")/lib.sh"

export CALVORA_SETTINGS="$E2E_DIR/settings.ini"
# cli ARGS...: calvora-cli with the demo configuration; stderr kept in $E2E_DIR/stderr.
cli() { "$CLI" "$@" --config "$DEMO_CONFIG" 2>"$E2E_DIR/stderr"; }
# as PROFILE PASSWORD ARGS...: the same under a profile, the password on stdin.
as() { local p=$1 pw=$2; shift 2; printf '%s\n' "$pw" | "$CLI" --profile "$p" --password-stdin "$@" --config "$DEMO_CONFIG" 2>"$E2E_DIR/stderr"; }
said() { grep -qF -- "$1" "$E2E_DIR/stderr" || fail "expected '$1' in: $(cat "$E2E_DIR/stderr")"; }
rc() { set +e; "$@" >/dev/null; local r=$?; set -e; echo "$r"; }
sim_pin() { control status | grep -o 'pin=[a-z]*'; }

# ---- the ECU keeps its PIN in the configuration's PIN record (Key Page 0, Key Address FFF0) ----
start_sim --chip-start 8000 --pin-record FFF0
expect_eq 0 "$(rc cli pin set --ecu "$PORT" --new 4321)" "set a first PIN"
said "The PIN code has been changed."
expect_eq "OK E1101EEF" "$(control 'dump FFF0 4')" "record: low, high, ~low, ~high"
expect_eq "pin=set" "$(sim_pin)" "the ECU is PIN coded"
expect_eq 1 "$(rc cli pin set --ecu "$PORT" --old 1111 --new 2222)" "wrong old PIN"
said "The OLD PIN CODE you supplied doesn't match the code in the device."
expect_eq "OK E1101EEF" "$(control 'dump FFF0 4')" "a wrong old PIN changes nothing"
expect_eq 0 "$(rc cli pin set --ecu "$PORT" --old 4321 --new 2222)" "change"
expect_eq "OK AE0851F7" "$(control 'dump FFF0 4')" "changed record (2222 = 0x08AE)"
expect_eq "CAL_IDLE_TARGET = 65535 rpm" "$(cli param get --ecu "$PORT" --pin 2222 CAL_IDLE_TARGET)" "read with the new PIN"
expect_eq 2 "$(rc cli pin set --ecu "$PORT" --old 12a4 --new 1234)" "old PIN with a letter"
said "The OLD PIN CODE you have entered is not a number."
expect_eq 0 "$(rc cli pin remove --ecu "$PORT" --old 2222)" "remove"
said "The PIN code has been removed."
expect_eq "OK 00000000" "$(control 'dump FFF0 4')" "cleared record"
expect_eq "pin=none" "$(sim_pin)" "no PIN any more"
stop_sim

# ---- the ECU keeps its PIN itself (a configuration without the PIN record) ----
NOKEY="$E2E_DIR/nokey.ec2"
sed '/^Key Page/d;/^Key Address/d' "$DEMO_CONFIG" >"$NOKEY"
start_sim --chip-start 8000 --pin 1234
nokey() { "$CLI" "$@" --config "$NOKEY" 2>"$E2E_DIR/stderr"; }
expect_eq 1 "$(rc nokey pin set --ecu "$PORT" --new 5678)" "PIN-coded ECU without the old PIN"
said "The OLD PIN CODE you supplied doesn't match the code in the device."
expect_eq 0 "$(rc nokey pin set --ecu "$PORT" --old 1234 --new 5678)" "change inside the ECU"
expect_eq 1 "$(rc nokey param get --ecu "$PORT" --pin 1234 CAL_IDLE_TARGET)" "the old PIN no longer reads"
expect_eq 0 "$(rc nokey param get --ecu "$PORT" --pin 5678 CAL_IDLE_TARGET)" "the new PIN reads"
expect_eq 0 "$(rc nokey pin remove --ecu "$PORT" --old 5678)" "remove inside the ECU"
expect_eq "pin=none" "$(sim_pin)" "removed"
stop_sim

# ---- a chipfile: the PIN record lies at Key Address less Chip Start ----
CHIP="$E2E_DIR/tune.ecc"
python3 -c "import sys; sys.stdout.buffer.write(b'\xff' * 0x8000)" >"$CHIP"
chip_pin() { python3 -c "print(open('$CHIP','rb').read()[0x7FF0:0x7FF4].hex())"; }
expect_eq 0 "$(rc cli pin set --chip "$CHIP" --new 4321)" "chipfile PIN set"
expect_eq "e1101eef" "$(chip_pin)" "chipfile record"
expect_eq 1 "$(rc cli pin remove --chip "$CHIP" --old 9999)" "chipfile wrong old PIN"
expect_eq "e1101eef" "$(chip_pin)" "chipfile unchanged"
expect_eq 0 "$(rc cli pin remove --chip "$CHIP" --old 4321)" "chipfile PIN removed"
expect_eq "00000000" "$(chip_pin)" "chipfile record cleared"

# ---- security lock: the code is characters 2-4 of the identifier ----
start_sim --chip-start 8000 --locked
expect_eq 0 "$(rc cli ecu unlock --ecu "$PORT")" "unlock with 510"
said "Operation successful."
control status | grep >/dev/null "locked=no" || fail "still locked: $(control status)"
expect_eq 0 "$(rc cli ecu lock --ecu "$PORT")" "lock again"
control status | grep >/dev/null "locked=yes" || fail "not locked: $(control status)"
stop_sim
start_sim --chip-start 8000 --key ABC --locked
expect_eq 1 "$(rc cli ecu unlock --ecu "$PORT")" "unlock with the wrong code"
said "failed 2"
expect_eq 1 "$(rc cli ecu lock --ecu "$PORT")" "lock with the wrong code"
said "Failed: 2"
stop_sim

# ---- user profiles ----
W="$E2E_DIR/work"
mkdir -p "$W"
printf 'pw1\n' | "$CLI" profile new "$W/locked" --title Locked --description "No writes" --negative \
  --lock SET_DATATRANSFERTOECU --lock SET_DATATRANSFERTOCHIPFILES --password-stdin
P="$W/locked.key"
[ -f "$P" ] || fail "profile not written"
"$CLI" profile show "$P" | grep >/dev/null "^SET_DATATRANSFERTOECU	locked" || fail "show: $("$CLI" profile show "$P")"
"$CLI" profile list --workdir "$W" | grep >/dev/null "Locked  (No writes)" || fail "list"
expect_eq 1 "$(rc "$CLI" profile new "$W/locked.key" --title Other --description x)" "never replaces a file"

start_sim --chip-start 8000
expect_eq 1 "$(rc as "$P" pw1 param set --ecu "$PORT" CAL_IDLE_TARGET=950)" "write refused"
said "Feature Disabled"
expect_eq "OK FFFF" "$(control 'dump 8100 2')" "target unchanged"
expect_eq 1 "$(rc as "$P" pw1 pin set --ecu "$PORT" --new 4321)" "PIN write refused"
said "Feature Disabled"
expect_eq "OK FFFFFFFF" "$(control 'dump FFF0 4')" "PIN record unchanged"
python3 -c "import sys; sys.stdout.buffer.write(b'#510dm01a' + b'\\x11' * (0x8000 - 9))" > "$E2E_DIR/src.ecc"
expect_eq 1 "$(rc as "$P" pw1 image copy --from "chip:$E2E_DIR/src.ecc" --to "ecu:$PORT")" "image copy refused"
said "Feature Disabled"
expect_eq "OK FFFF" "$(control 'dump 8100 2')" "image copy left the target unchanged"
expect_eq "CAL_IDLE_TARGET = 65535 rpm" "$(as "$P" pw1 param get --ecu "$PORT" CAL_IDLE_TARGET)" "reading stays allowed"
expect_eq 1 "$(rc as "$P" wrong param get --ecu "$PORT" CAL_IDLE_TARGET)" "wrong password"
said "The password you have entered is incorrect."
expect_eq 1 "$(rc "$CLI" --profile "$P" param get --ecu "$PORT" CAL_IDLE_TARGET --config "$DEMO_CONFIG")" "no password"
r=$(set +e; printf 'pw1\npw1\n' | "$CLI" --profile "$P" --password-stdin profile set-lock "$P" \
  --password-stdin --unlock SET_DATATRANSFERTOECU 2>"$E2E_DIR/stderr"; echo $?)
expect_eq 1 "$r" "editing needs the master profile"
said "only be edited under the master profile"
"$CLI" profile show "$P" | grep >/dev/null "^SET_DATATRANSFERTOECU	locked" || fail "the lock was lifted"

# A run without --profile obeys the profile the settings remember.
"$CLI" settings set WorkingDirectory "$W"
"$CLI" settings set CurrentProfile locked.key
expect_eq 1 "$(rc cli param set --ecu "$PORT" CAL_IDLE_TARGET=950)" "remembered profile refuses"
said "Feature Disabled"
"$CLI" settings delete CurrentProfile
expect_eq 0 "$(rc cli param set --ecu "$PORT" CAL_IDLE_TARGET=950)" "master profile writes"
wait_base_speed
expect_eq "OK B603" "$(control 'dump 8100 2')" "written under the master profile"
stop_sim

# A profile file cut short at any length, or with one byte changed, grants nothing the intact
# file refuses: the chipfile is never written.
python3 -c "import sys; sys.stdout.buffer.write(b'\xff' * 0x8000)" >"$CHIP"
before=$(md5sum <"$CHIP")
size=$(stat -c %s "$P")
cut="$W/cut.key"
for n in $(seq 0 $((size - 1))); do
  head -c "$n" "$P" >"$cut"
  r=$(rc as "$cut" pw1 param set --chip "$CHIP" CAL_IDLE_TARGET=950)
  [ "$r" != 0 ] || fail "a profile cut to $n bytes let a write through"
done
for n in $(seq 0 7 $((size - 1))); do
  python3 -c "
d = bytearray(open('$P','rb').read()); d[$n] ^= 0x01
open('$cut','wb').write(d)"
  r=$(rc as "$cut" pw1 param set --chip "$CHIP" CAL_IDLE_TARGET=950)
  [ "$r" != 0 ] || fail "a profile with byte $n changed let a write through"
done
expect_eq "$before" "$(md5sum <"$CHIP")" "chipfile untouched"
expect_eq 0 "$(rc "$CLI" param set --chip "$CHIP" CAL_IDLE_TARGET=950 --config "$DEMO_CONFIG")" "master writes the chipfile"
echo ok
