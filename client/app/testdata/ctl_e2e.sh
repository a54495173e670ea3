#!/usr/bin/env bash
# End to end: velkora60-ctl starts the client (under the display of the test
# run) against a local simbroker with a 1001 command, receives the trading
# codes and the order's outcome, hands a second order to the running client
# through a later instance and ends it with 1002; the end message arrives.
# Skips (77) without a display or the tools it needs.
#   ctl_e2e.sh <bin folder> <repository>
set -u
bin=$1
repo=$2
[ -n "${DISPLAY:-}" ] || { echo "no display"; exit 77; }
for t in xdotool certtool; do command -v $t >/dev/null || { echo "no $t"; exit 77; }; done

work=$(mktemp -d /tmp/vk-ctl-e2e.XXXXXX)
chmod 700 "$work"
broker=
cleanup() {
  [ -n "$broker" ] && kill "$broker" 2>/dev/null && wait "$broker" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The data root: program, libraries, login module, resources.
root=$work/root
mkdir -p "$root/Dlls" "$root/res"
cp "$bin/Velkora60" "$root/"
for lib in "$bin"/lib*.so; do
  case "$(basename "$lib")" in
    libLogin.so) cp "$lib" "$root/Dlls/" ;;
    *) cp "$lib" "$root/" ;;
  esac
done
cp -r "$bin"/res/* "$root/res/"
port=$((20000 + $$ % 20000))
printf '[Login]\r\nCustomerNo=80001234\r\n[Default]\r\nAddress1=127.0.0.1\r\nPort1=%s\r\n' "$port" >"$root/res/Login.ini"
tls=$work/tls
mkdir -m 700 "$tls"
certtool --generate-privkey --key-type=ecdsa --curve=secp256r1 --outfile "$tls/key.pem" 2>/dev/null
printf 'cn = "test broker"\nip_address = "127.0.0.1"\nexpiration_days = 30\ntls_www_server\nsigning_key\n' >"$tls/cert.cfg"
certtool --generate-self-signed --load-privkey "$tls/key.pem" --template "$tls/cert.cfg" --outfile "$tls/cert.pem" 2>/dev/null
pin=$(certtool -i --infile "$tls/cert.pem" | sed -n 's/^[[:space:]]*\(pin-sha256:[A-Za-z0-9+/=]*\)$/\1/p' | head -1)
printf '[Link]\r\nPinSha256=%s\r\n' "$pin" >"$root/res/Netmid.ini"

# The demo account without popup tickets (rights G1), so commands are taken.
sed 's/^rights_text = A1G1/rights_text = A1/' "$repo/scripts/demo-seed.txt" >"$work/seed.txt"
"$bin/simbroker" --listen "127.0.0.1:$port" --db "$work/broker.db" --seed "$work/seed.txt" --trading-date 20261214 \
  --tls-cert "$tls/cert.pem" --tls-key "$tls/key.pem" >"$work/broker.out" 2>"$work/broker.log" &
broker=$!
for _ in $(seq 100); do grep -q '^listening on' "$work/broker.out" && break; sleep 0.1; done
grep -q '^listening on' "$work/broker.out" || { echo "simbroker did not start"; cat "$work/broker.log"; exit 1; }

events=$work/events.txt
echo demo1234 | "$bin/velkora60-ctl" start --client "$root/Velkora60" --root "$root" --customer 80001234 \
  --skip-statement --skip-notices cu2702 81001234 0 0 1 69800 2 >"$events" 2>"$work/ctl.err" &
ctl=$!

# The login module shows its dialog, prefilled: accept it.
wid=
for _ in $(seq 120); do
  wid=$(xdotool search --onlyvisible --name "客户登录" 2>/dev/null | head -1)
  [ -n "$wid" ] && break
  sleep 0.5
done
[ -n "$wid" ] || { echo "no login dialog"; kill $ctl; cat "$work/ctl.err"; exit 1; }
sleep 0.5
xdotool windowactivate --sync "$wid" >/dev/null 2>&1
xdotool key --window "$wid" Return

wait_for() {  # count pattern
  for _ in $(seq 120); do
    [ "$(grep -c "$2" "$events")" -ge "$1" ] && return 0
    sleep 0.5
  done
  echo "timed out waiting for $1 x '$2'"; cat "$events"; cat "$work/ctl.err"; return 1
}
fail=0
wait_for 1 '^order-outcome ' || fail=1
[ $fail = 0 ] && { "$bin/velkora60-ctl" order --client "$root/Velkora60" --root "$root" cu2702 81001234 1 0 1 69800 1 || fail=1; }
[ $fail = 0 ] && { wait_for 2 '^order-outcome ' || fail=1; }
"$bin/velkora60-ctl" quit --client "$root/Velkora60" --root "$root" || fail=1
for _ in $(seq 120); do kill -0 $ctl 2>/dev/null || break; sleep 0.5; done
kill -0 $ctl 2>/dev/null && { kill $ctl; fail=1; }
wait $ctl || fail=1

echo "--- events"; cat "$events"
want=$(printf 'trade-codes 8\norder-outcome success\norder-outcome success\nend')
got=$(sed -e 's/^\(trade-codes [0-9]*\) main-window .*/\1/' -e '/^trade-code /d' "$events")
[ "$got" = "$want" ] || { echo "--- expected"; echo "$want"; fail=1; }
grep -q '^trade-code S 81001234$' "$events" || fail=1
exit $fail
