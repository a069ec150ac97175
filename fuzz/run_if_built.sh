#!/bin/sh
# Runs a program from another build tree, or reports the test as skipped (77)
# when that tree has not been built.
if [ ! -x "$1" ]; then
  echo "not built: $1 (scripts/test.sh builds every tree)"
  exit 77
fi
exec "$@"
