# Reading, writing and watching parameters on the simulated ECU and on a chipfile, through
# parameter groups and the device transfers.
source "$(dirname "$0")/lib.sh"

cfg() { "$CLI" "$@" --config "$DEMO_CONFIG" 2>"$E2E_DIR/stderr"; }

start_sim --chip-start 8000
outside=$(control 'dump 7E00 13')

# The image starts erased: a 2-byte scalar reads full scale.
expect_eq "CAL_IDLE_TARGET = 65535 rpm" "$(cfg param get --ecu "$PORT" CAL_IDLE_TARGET)" "erased scalar"
# The same as JSON for scripts; progress into a file is a few whole lines, none with --quiet.
cfg param get --ecu "$PORT" --json CAL_IDLE_TARGET MAP_FUEL | python3 -c '
import json, sys
d = json.load(sys.stdin)
p = {x["name"]: x for x in d["parameters"]}
assert p["CAL_IDLE_TARGET"]["raw"] == [65535] and p["CAL_IDLE_TARGET"]["units"] == "rpm", p
assert p["MAP_FUEL"]["cells"] == len(p["MAP_FUEL"]["values"]) > 1, p["MAP_FUEL"]
assert len(p["MAP_FUEL"]["axes"]) >= 1, p["MAP_FUEL"]
' || fail "param get --json"
lines=$(wc -l <"$E2E_DIR/stderr")
[ "$lines" -ge 1 ] && [ "$lines" -le 6 ] || fail "progress lines into a file: $(cat -v "$E2E_DIR/stderr")"
grep -q $'\r' "$E2E_DIR/stderr" && fail "carriage returns in progress into a file"
"$CLI" --quiet param get --ecu "$PORT" --config "$DEMO_CONFIG" CAL_IDLE_TARGET >/dev/null 2>"$E2E_DIR/stderr"
[ ! -s "$E2E_DIR/stderr" ] || fail "progress despite --quiet: $(cat "$E2E_DIR/stderr")"

# A scalar, one cell of a table and one cell of a map; each goes out as its own changed span.
out=$(cfg param set --ecu "$PORT" CAL_IDLE_TARGET=950 'MAP_LOAD_BP[2]=40' 'MAP_FUEL[17]=2.5')
wait_base_speed
expect_eq "CAL_IDLE_TARGET: sent cells 0-0
MAP_LOAD_BP: sent cells 2-2
MAP_FUEL: sent cells 17-17" "$out" "set report"
# ECU memory holds cells least significant byte first.
expect_eq "OK B603" "$(control 'dump 8100 2')" "scalar bytes in the ECU"
expect_eq "OK FFFF28FF" "$(control 'dump 8220 4')" "table cell in the ECU"
# MAP_FUEL cell 17 at 0x8400 + 34: 2.5 ms of 65.535 ms full scale is raw 2500 (0x09C4).
expect_eq "OK C409" "$(control 'dump 8422 2')" "map cell in the ECU"
expect_eq "CAL_IDLE_TARGET = 950 rpm" "$(cfg param get --ecu "$PORT" CAL_IDLE_TARGET)" "scalar read back"
# The send marks the ECU data modified: 'M' and a 12-digit time at the start of the reserved
# field, which lies inside the image (image start 8000 + field offset 7E00); the memory at the
# bare offset is left alone.
mod=$(control 'dump FE00 13' | sed -n 's/^OK //p')
mod=$(python3 -c 'import sys; print(bytes.fromhex(sys.argv[1]).decode("latin-1"))' "$mod")
[[ "$mod" =~ ^M[0-9]{12}$ ]] || fail "MOD stamp after a send: $mod"
expect_eq "$outside" "$(control 'dump 7E00 13')" "memory outside the image"
row=$(cfg param get --ecu "$PORT" MAP_LOAD_BP | tail -n 1)
expect_eq "255	255	40	255	255	255	255	255	255	255	255	255" "$row" "table read back"
# A map prints its axis break points first, then one line per row.
map=$(cfg param get --ecu "$PORT" MAP_FUEL)
expect_eq 15 "$(printf '%s\n' "$map" | wc -l)" "map lines: title, two axes, twelve rows"
[[ "$(printf '%s\n' "$map" | sed -n 5p | cut -f2)" == "2.500" ]] || fail "map cell 17 in row 2: $map"

# A value that does not parse sends nothing at all.
control "transcript clear" >/dev/null
set +e
cfg param set --ecu "$PORT" CAL_IDLE_TARGET=800 CAL_REV_LIMIT=fast >/dev/null; rc=$?
set -e
wait_base_speed
expect_eq 2 "$rc" "exit status of a bad value"
[[ "$(control transcript)" != *"download"* ]] || fail "a bad value must send nothing"
expect_eq "OK B603" "$(control 'dump 8100 2')" "scalar untouched"
# Clamping is reported.
out=$(cfg param set --ecu "$PORT" CAL_FAN_ON_TEMP=500)
wait_base_speed
[[ "$out" == *"clamped"* ]] || fail "clamping not reported: $out"

# Live values: byte order of the fixed pattern, and values that move.
expect_eq "RT_PATTERN = 0x78563412" "$(cfg param get --ecu "$PORT" --raw RT_PATTERN)" "byte order"
lines=$(cfg watch --ecu "$PORT" RT_ENGINESPEED RT_COUNTER --count 4)
expect_eq 4 "$(printf '%s\n' "$lines" | wc -l)" "watch lines"
first=$(printf '%s\n' "$lines" | head -n 1 | sed 's/.*RT_COUNTER=//')
last=$(printf '%s\n' "$lines" | tail -n 1 | sed 's/.*RT_COUNTER=//')
[ "$last" -gt "$first" ] || fail "the counter did not move: $lines"
# Sampling prints a line per period even for a value that never changes; --json one object each.
samples=$(cfg watch --ecu "$PORT" RT_PATTERN --count 3 --interval 50 --json)
printf '%s\n' "$samples" | python3 -c '
import json, sys
rows = [json.loads(l) for l in sys.stdin]
assert len(rows) == 3, rows
assert all(r["values"]["RT_PATTERN"]["text"] == rows[0]["values"]["RT_PATTERN"]["text"] for r in rows), rows
assert rows[0]["time_ms"] <= rows[1]["time_ms"] <= rows[2]["time_ms"], rows
' || fail "watch samples: $samples"
stop_sim

# A PIN-coded ECU: refused without the PIN and with a wrong one, read with the right one.
start_sim --chip-start 8000 --pin 4321
set +e
cfg param get --ecu "$PORT" CAL_IDLE_TARGET >/dev/null; rc=$?
set -e
wait_base_speed
expect_eq 1 "$rc" "exit status without the PIN"
grep -q "THIS ECU IS LOCKED WITH A PIN CODE" "$E2E_DIR/stderr" || fail "PIN message missing"
set +e
cfg param get --ecu "$PORT" --pin 1111 CAL_IDLE_TARGET >/dev/null; rc=$?
set -e
wait_base_speed
expect_eq 1 "$rc" "exit status with a wrong PIN"
expect_eq "CAL_IDLE_TARGET = 65535 rpm" "$(cfg param get --ecu "$PORT" --pin 4321 CAL_IDLE_TARGET)" "PIN given"
stop_sim

# A chipfile: cells are stored least significant byte first, and the file is replaced whole.
python3 -c "import sys; sys.stdout.buffer.write(b'\xff' * 0x8000)" > "$E2E_DIR/tune.ecc"
cfg param set --chip "$E2E_DIR/tune.ecc" CAL_IDLE_TARGET=950 'MAP_LOAD_BP[2]=40' >/dev/null
bytes=$(python3 -c "
d = open('$E2E_DIR/tune.ecc', 'rb').read()
print(len(d), d[0x100:0x102].hex(), d[0x220:0x224].hex())")
expect_eq "32768 b603 ffff28ff" "$bytes" "chipfile bytes"
expect_eq "CAL_IDLE_TARGET = 950 rpm" "$(cfg param get --chip "$E2E_DIR/tune.ecc" CAL_IDLE_TARGET)" "chipfile read back"
echo ok
