#!/bin/sh
# scripts/demo --headless signs in through the road's page and installs the
# road's game once, then leaves no process of its run and no scratch folder.
# A second run on a kept folder finds the session of the first.
#   headless_test.sh SCRIPTS_DEMO   (ORVANE_DEMO_BIN names the built programs)
set -u
demo=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
scratch=$root/scratch
status=0
ORVANE_DEMO_DIR=$scratch "$demo" --headless >"$root/out" 2>&1 </dev/null || { echo "demo exited with $?"; status=1; }
cat "$root/out"
grep -q '^signed in as ada through http://127\.0\.0\.1:[0-9]*/v1/auth/login$' "$root/out" || { echo "no sign-in"; status=1; }
grep -q '^installed Tolmek 1\.0\.0 in ' "$root/out" || { echo "no install"; status=1; }
# Everything ended by itself: the demo had nothing left over to end.
if grep -q '^ended what\|^still running' "$root/out"; then echo "processes outlived the walk"; status=1; fi
for environ in /proc/[0-9]*/environ; do
  if tr '\0' '\n' 2>/dev/null <"$environ" | grep -q "^ORVANE_DEMO_RUN=$scratch:"; then
    echo "left running: $(cat "${environ%/environ}/cmdline" | tr '\0' ' ')"
    status=1
  fi
done
[ ! -e "$scratch" ] || { echo "the scratch folder $scratch is still there"; status=1; }

# A kept run keeps the repositories' port (a repository added by its address
# is there again) and offers the version offered last (what is installed).
keep=$root/keep
for run in 1 2; do
  ORVANE_DEMO_DIR=$scratch "$demo" --headless --keep "$keep" >"$root/kept-$run" 2>&1 </dev/null ||
    { echo "kept run $run exited with $?"; status=1; }
  sed "s/^/kept run $run: /" "$root/kept-$run"
  cat "$keep/demo-roads/creator-port" >"$root/creator-port-$run" 2>/dev/null || { echo "kept run $run: no creator port kept"; status=1; }
  [ "$run" = 1 ] && echo 1.1.0 >"$keep/demo-roads/offered-version"
done
grep -q '^signed in as ada through ' "$root/kept-1" || { echo "kept run 1: no sign-in"; status=1; }
grep -q '^already signed in as ada$' "$root/kept-2" || { echo "kept run 2: the kept session was not used"; status=1; }
grep -q '^installed Tolmek 1\.1\.0 in ' "$root/kept-2" || { echo "kept run 2: the version offered last was not offered"; status=1; }
cmp -s "$root/creator-port-1" "$root/creator-port-2" || { echo "the repositories moved to another port"; status=1; }
if grep -q 'could not have port' "$root/kept-2"; then echo "kept run 2: a kept port was lost"; status=1; fi
exit $status
