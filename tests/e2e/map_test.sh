# A whole map as CSV in engineering units, out of and back into the simulated ECU and a chipfile:
# only the changed cells go out, break points with the cells, clamping reported, a malformed
# file sends nothing.
source "$(dirname "$0")/lib.sh"

cfg() { "$CLI" "$@" --config "$DEMO_CONFIG" 2>"$E2E_DIR/stderr"; }

start_sim --chip-start 8000
csv="$E2E_DIR/boost.csv"

# The image starts erased: every 2-byte cell is full scale, 655.35 kPa shown to one decimal.
cfg map get --ecu "$PORT" MAP_BOOST --csv "$csv" || fail "map get: $(cat "$E2E_DIR/stderr")"
expect_eq 17 "$(wc -l <"$csv")" "break point row and 16 rows"
expect_eq 17 "$(head -n 1 "$csv" | tr ',' '\n' | wc -l)" "corner and 16 break points"
expect_eq "655.3" "$(sed -n 2p "$csv" | cut -d, -f2)" "erased cell"

# Row 2, columns 3-4 and the first speed break point change; everything else stays as read.
python3 - "$csv" <<'PY'
import sys
rows = [line.split(",") for line in open(sys.argv[1]).read().splitlines()]
rows[0][1] = "600"
rows[2][3] = "150.5"
rows[2][4] = "-5"
open(sys.argv[1], "w").write("".join(",".join(r) + "\n" for r in rows))
PY
control "transcript clear" >/dev/null
out=$(cfg map set --ecu "$PORT" MAP_BOOST --csv "$csv") || fail "map set: $(cat "$E2E_DIR/stderr")"
expect_eq "MAP_BOOST: row 2 column 4: -5 clamped to the scale range
MAP_BOOST: sent cells 18-19
MAP_RPM_BP: sent cells 0-0" "$out" "set report"
# Cells 18 and 19 at 0x8A00 + 36, least significant byte first: 15050 (0x3ACA) and 0 (-5 clamped).
expect_eq "OK CA3A0000" "$(control 'dump 8A24 4')" "cells in the ECU"
expect_eq "OK 5802" "$(control 'dump 8200 2')" "speed break point in the ECU"
expect_eq "OK FFFF" "$(control 'dump 8A22 2')" "the cell before is untouched"

# Sending the same file again changes nothing.
out=$(cfg map set --ecu "$PORT" MAP_BOOST --csv "$csv")
[[ "$out" == *"nothing changed" ]] || fail "second set: $out"

# A file of another shape is refused before anything is sent.
head -n 5 "$csv" >"$E2E_DIR/short.csv"
control "transcript clear" >/dev/null
set +e
cfg map set --ecu "$PORT" MAP_BOOST --csv "$E2E_DIR/short.csv" >/dev/null; rc=$?
set -e
expect_eq 2 "$rc" "exit status of a short file"
[[ "$(control transcript)" != *"download"* ]] || fail "a short file must send nothing"

# The same round trip on a chipfile: the file's bytes change in the cells only.
chip="$E2E_DIR/tune.ecc"
python3 -c 'import sys; open(sys.argv[1], "wb").write(bytes(0x8000))' "$chip"
cfg map get --chip "$chip" MAP_BOOST --csv "$csv"
sed -i '3s/^\([^,]*\),0.0,/\1,12.5,/' "$csv"
out=$(cfg map set --chip "$chip" MAP_BOOST --csv "$csv")
expect_eq "MAP_BOOST: sent cells 16-16" "$out" "chipfile set report"
expect_eq "e204" "$(python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); print(d[0xA20:0xA22].hex()); ' "$chip")" "chipfile cell bytes"
expect_eq 2 "$(python3 -c 'import sys; print(sum(1 for b in open(sys.argv[1],"rb").read() if b))' "$chip")" "only that cell's bytes in the chipfile"
