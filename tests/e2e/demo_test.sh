# calvora-cli demo: a whole session against the simulated ECU it starts itself.
set -euo pipefail
: "${CLI:?path to calvora-cli}"
: "${ECUSIM:?path to calvora-ecusim}"
OUT=$(mktemp "${TMPDIR:-/tmp}/calvora-demo-out-XXXXXX")
trap 'rm -f "$OUT"' EXIT
fail() { echo "FAIL: $*" >&2; cat "$OUT" >&2; exit 1; }

PATH="$(dirname "$ECUSIM"):$PATH" "$CLI" demo --seconds 2 >"$OUT" 2>&1 || fail "demo failed"
grep -q '^first run: working directory .* (6 files copied)$' "$OUT" || fail "no first run"
grep -q '^session start: 0$' "$OUT" || fail "session did not start"
grep -q '^device: ECU #510dm01a$' "$OUT" || fail "ECU not identified"
grep -q '^configuration: 510dm01a.ec2$' "$OUT" || fail "configuration not chosen"
grep -q '^calibration: 32768 bytes read into ' "$OUT" || fail "calibration not read"
grep -q '^live: RT_ENGINESPEED=[0-9]* RT_THROTTLE=[0-9.]* RT_COUNTER=[0-9]*$' "$OUT" || fail "no live values"
grep -q '^simulated ECU stopped$' "$OUT" || fail "simulator not stopped"
# The temporary folder and the simulator's link are gone.
dir=$(sed -n 's/^simulated ECU on \(.*\)\/ecu .*/\1/p' "$OUT")
[ -n "$dir" ] && [ ! -e "$dir" ] || fail "temporary folder left behind"
echo ok
