#!/usr/bin/env bash
# The client never ends on SIGPIPE: started with the signal's default action
# (whatever the test run ignores), the running Velkora60 ignores it. The data
# root has no version file, so the client stays in its first message box.
#   sigpipe_ignored.sh <bin folder>
set -u
bin=$1
work=$(mktemp -d /tmp/vk-sigpipe.XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR" "$work/root"
QT_QPA_PLATFORM=offscreen env --default-signal=PIPE "$bin/Velkora60" --root "$work/root" >"$work/out" 2>&1 &
pid=$!
for _ in $(seq 100); do
  ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' "/proc/$pid/status" 2>/dev/null)
  [ -n "$ignored" ] && (( (16#$ignored >> 12) & 1 )) && { echo "SIGPIPE ignored ($ignored)"; exit 0; }
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
echo "SIGPIPE not ignored by the running client (SigIgn ${ignored:-none})"
cat "$work/out"
exit 1
