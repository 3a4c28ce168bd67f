# The configuration commands on the demo configuration and on broken files.
source "$(dirname "$0")/lib.sh"

out=$("$CLI" config check "$DEMO_CONFIG")
expect_eq "" "$out" "demo configuration has no errors"

printf '[PARAMETER DEFINITIONS]\r\n[X]\r\n0 = NOPE\r\n[end PARAMETER DEFINITIONS]\r\n' > "$E2E_DIR/broken.ec2"
out=$("$CLI" config check "$E2E_DIR/broken.ec2" 2>"$E2E_DIR/summary")
[[ "$(cat "$E2E_DIR/summary")" =~ ^.*broken\.ec2:\ EC2,\ 1\ parameters,\ 0\ scales,\ 2\ errors,\ loaded\ in\ [0-9]+\ ms$ ]] ||
  fail "config check summary: $(cat "$E2E_DIR/summary")"
expect_eq "ERROR: Parameter [X] has definition but no prototype.
ERROR: Parameter [X] references main scale [NOPE] which cannot be found." "$out" "broken file errors"

printf '# nothing\r\n' > "$E2E_DIR/empty.ec2"
set +e
"$CLI" config check "$E2E_DIR/empty.ec2" 2>/dev/null; rc=$?
set -e
expect_eq 2 "$rc" "exit code of a file without tokens"

"$CLI" config dump "$DEMO_CONFIG" | python3 -c '
import json, sys
d = json.load(sys.stdin)
for key in ["properties", "parameters", "prototypes", "numeric_scales", "string_scales",
            "engine_speed_locator", "errors", "collections", "alarms", "special_functions",
            "mapping_vectors", "mapping_controls", "setup_prototypes", "setups", "map_programs",
            "triggers", "incremental_defaults", "special_interfaces", "matrices"]:
    assert key in d, key
assert d["properties"]["Chip Length"] == 0x8000
assert d["engine_speed_locator"] == {"address": 0x40, "bytes": 2}
fuel = [p for p in d["parameters"] if p["name"] == "MAP_FUEL"][0]
assert fuel["index_maps"] == ["MAP_RPM_BP", "MAP_LOAD_BP"], fuel["index_maps"]
'

out=$("$CLI" config value "$DEMO_CONFIG" RT_IGN_ADV --raw 0xFF)
expect_eq "value=-0.5
text=-0.5
fraction=0.49803922" "$out" "signed raw value"
out=$("$CLI" config value "$DEMO_CONFIG" RT_BATTERY --value 300)
expect_eq "raw=255
clamped=true" "$out" "clamped value"
# The older format is chosen by extension, whatever its case.
cp "$(dirname "$DEMO_CONFIG")/../../tests/fixtures/ecf/demo.ecf" "$E2E_DIR/DEMO.ECF"
cp "$(dirname "$DEMO_CONFIG")/../../tests/fixtures/ecf/demo.INF" "$E2E_DIR/DEMO.inf"
out=$("$CLI" config check "$E2E_DIR/DEMO.ECF")
expect_eq "" "$out" "ECF demo has no errors"
"$CLI" config dump "$E2E_DIR/DEMO.ECF" | python3 -c '
import json, sys
d = json.load(sys.stdin)
assert len(d["parameters"]) == 18, len(d["parameters"])
assert d["alarms"] and d["mapping_vectors"] and d["collections"]
'

# A password setting keeps only its Argon2id hash.
printf 's3rvice\n' | "$CLI" settings password ServicePassword
stored=$("$CLI" settings get ServicePassword)
[[ "$stored" == '$argon2id$'* ]] || fail "password not stored as a hash: $stored"
[[ "$stored" != *s3rvice* ]] || fail "password stored in the clear"
set +e
"$CLI" settings password ServicePassword </dev/null 2>/dev/null; rc=$?
set -e
expect_eq 2 "$rc" "exit status without a password"
# The demo page reads and writes back byte for byte; a page naming a parameter the configuration
# lacks is reported and exits 1.
"$CLI" page check "$(dirname "$DEMO_CONFIG")/engine.pge" --config "$DEMO_CONFIG" >"$E2E_DIR/page.out"
cmp -s "$E2E_DIR/page.out" "$(dirname "$DEMO_CONFIG")/engine.pge" || fail "page check changed the page"
printf '[Start Panel]\r\nTag = RT_NOWHERE\r\n[End Panel]\r\n' >"$E2E_DIR/odd.pge"
set +e
"$CLI" page check "$E2E_DIR/odd.pge" --config "$DEMO_CONFIG" >/dev/null 2>"$E2E_DIR/page.err"; rc=$?
set -e
expect_eq 1 "$rc" "exit status of a page with a missing parameter"
grep -q '^missing parameter: RT_NOWHERE$' "$E2E_DIR/page.err" || fail "missing parameter not named"
echo ok
