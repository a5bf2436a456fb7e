#!/bin/sh
# Runs test programs as a user would from a shell: with a home of their own
# making (fresh, empty) and no XDG folders set. Fails when a program fails
# or when anything appears in that home.
#   home_untouched.sh PROGRAM...
set -u
home=$(mktemp -d "${TMPDIR:-/tmp}/orvanne-userhome-XXXXXX") || exit 1
log="$home.log"
status=0
for program in "$@"; do
  if ! env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME \
      -u ORVANNE_TEST_PRIVATE_HOME HOME="$home" "$program" >"$log" 2>&1; then
    echo "$program failed:"
    tail -n 50 "$log"
    status=1
  fi
done
written=$(find "$home" -mindepth 1)
if [ -n "$written" ]; then
  echo "written into the home they were given:"
  echo "$written"
  status=1
fi
rm -rf "$home" "$log"
exit $status
