#!/usr/bin/env bash
# The Debian package unpacked into a temporary root, with no build tree in reach: its layout, its
# desktop entry, its dependencies, and both programs run from it.
set -euo pipefail
deb=$(ls -t "$PACKAGE_DIR"/calvora_*.deb 2>/dev/null | head -n 1 || true)
if [ -z "$deb" ]; then
  echo "SKIP: no package in $PACKAGE_DIR (scripts/test builds it with the 'package' target)"
  exit 77
fi
root=$(mktemp -d "${TMPDIR:-/tmp}/calvora-package-XXXXXX")
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

dpkg-deb -x "$deb" "$root"
for f in usr/bin/calvora usr/bin/calvora-cli usr/bin/calvora-ecusim \
         usr/share/calvora/resources/demo/510dm01a.ec2 \
         usr/share/applications/calvora.desktop \
         usr/share/icons/hicolor/scalable/apps/calvora.svg \
         usr/share/bash-completion/completions/calvora-cli \
         usr/share/man/man1/calvora-cli.1 \
         usr/lib/udev/rules.d/60-calvora.rules; do
  [ -e "$root/$f" ] || fail "missing from the package: $f"
done
desktop-file-validate "$root/usr/share/applications/calvora.desktop" || fail "desktop entry"
depends=$(dpkg-deb -f "$deb" Depends)
[[ "$depends" == *libc6* ]] || fail "Depends does not come from the linked libraries: $depends"

# Run with a clean environment: no build tree on PATH, the package's own folders only.
home="$root/home"
mkdir -p "$home" "$root/run"
chmod 700 "$root/run"
run() {
  env -i HOME="$home" XDG_RUNTIME_DIR="$root/run" PATH="$root/usr/bin:/usr/bin:/bin" TMPDIR="$root" \
    XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    QT_QPA_PLATFORM=offscreen "$@"
}
(cd "$root" && run "$root/usr/bin/calvora-cli" demo --seconds 2 >"$root/demo.out" 2>&1) ||
  { cat "$root/demo.out"; fail "calvora-cli demo from the package"; }
grep -q "simulated ECU stopped" "$root/demo.out" || { cat "$root/demo.out"; fail "demo output"; }

# The desktop program in its demo: it must come up and end cleanly on SIGTERM.
(cd "$root" && exec env -i HOME="$home" XDG_RUNTIME_DIR="$root/run" PATH="$root/usr/bin:/usr/bin:/bin" TMPDIR="$root" \
    XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    QT_QPA_PLATFORM=offscreen "$root/usr/bin/calvora" --demo >"$root/gui.out" 2>&1) &
pid=$!
sleep 4
kill -0 "$pid" 2>/dev/null || { cat "$root/gui.out"; fail "calvora --demo did not stay up"; }
kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
[ "$rc" -eq 0 ] || { cat "$root/gui.out"; fail "calvora --demo ended with $rc on SIGTERM"; }
# Its simulated ECU ended with it.
! pgrep -f "$root/usr/bin/calvora-ecusim" >/dev/null || fail "the simulated ECU outlived the program"
echo ok
