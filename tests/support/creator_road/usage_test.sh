#!/bin/sh
# creator-road's options: --help prints the usage and makes nothing; an
# unknown option or a bad port is refused with exit 2, and makes nothing.
#   usage_test.sh CREATOR_ROAD
set -u
road=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
cd "$work" || exit 1

for help in --help -h; do
  code=0
  "$road" "$help" >out 2>err </dev/null || code=$?
  [ "$code" = 0 ] || { echo "$help exited with $code"; status=1; }
  grep -q '^usage: creator-road \[--port N\] FOLDER$' out || { echo "$help printed no usage:"; cat out; status=1; }
  [ ! -s err ] || { echo "$help wrote to standard error:"; cat err; status=1; }
  rm -f out err
done

for args in "--bogus" "--bogus folder" "--port" "--port 70000 folder" "--port x folder" "one two"; do
  code=0
  # shellcheck disable=SC2086 # the cases are word lists
  "$road" $args >out 2>err </dev/null || code=$?
  [ "$code" = 2 ] || { echo "'$args' exited with $code, not 2"; status=1; }
  grep -q '^usage: creator-road' err || { echo "'$args' gave no usage on standard error"; status=1; }
  if grep -q 'Sanitizer' err; then echo "'$args':"; cat err; status=1; fi
  rm -f out err
done

# Nothing was laid out: the work folder holds only what this script made.
left=$(ls -A)
[ -z "$left" ] || { echo "creator-road made: $left"; status=1; }
exit $status
