# Identification and serial number of the simulated ECU, and how failures are reported.
source "$(dirname "$0")/lib.sh"

start_sim
expect_eq "#510dm01a" "$("$CLI" ecu identify --port "$PORT")" "identifier"
expect_eq "00012345" "$("$CLI" ecu serial --port "$PORT")" "serial number"
stop_sim

start_sim --id "#923xy07b" --serial 00777001
expect_eq "#923xy07b" "$("$CLI" ecu identify --port "$PORT")" "configured identifier"
expect_eq "00777001" "$("$CLI" ecu serial --port "$PORT")" "configured serial number"

# Each fault gives its result word and exit status 1, within the time-outs.
check_fault() {
  local fault=$1 want=$2
  control "fault clear" >/dev/null
  control "power-cycle" >/dev/null
  control "fault $fault" >/dev/null
  set +e
  local out
  out=$("$CLI" ecu identify --port "$PORT" 2>&1)
  local rc=$?
  set -e
  expect_eq 1 "$rc" "exit status with $fault"
  [[ "$out" == *"$want"* ]] || fail "$fault: expected '$want' in '$out'"
}
check_fault "ignore=0D" "NORESPONSE"
check_fault "mute=4" "BADRESPONSE"
check_fault "corrupt=1" "BADRESPONSE"
echo ok
