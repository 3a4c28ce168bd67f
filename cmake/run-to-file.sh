#!/bin/sh
# run-to-file.sh OUT COMMAND...: the command's output written whole, then moved to OUT.
out=$1
shift
"$@" > "$out.tmp" && mv "$out.tmp" "$out"
