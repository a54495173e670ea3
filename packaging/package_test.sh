#!/usr/bin/env bash
# The Debian packages end to end: packs this build with CPack, unpacks both
# packages with `dpkg -x` into a temporary root and runs the installed
# programs from there with a fresh HOME:
#   1. the first start of `usr/bin/velkora60` makes the data root
#      ~/.local/share/velkora60, private (0700 folders, 0600 files), filled
#      from etc/velkora60, and the login dialog appears (so the login module,
#      the version file and the resources were found in the installation);
#   2. the trader changes the settings (their own server and its pinned key);
#   3. the second start, driven by the installed velkora60-ctl, logs in with
#      those settings to the installed velkora60-simbroker, places an order
#      and quits: the changed settings were kept (the defaults point nowhere
#      useful), and the files still hold the trader's values.
# Skips (77) only without a display or a tool it needs.
#   package_test.sh <build folder>
set -u
build=$1
[ -n "${DISPLAY:-}" ] || { echo "no display"; exit 77; }
for t in cpack dpkg dpkg-deb xdotool certtool; do command -v $t >/dev/null || { echo "no $t"; exit 77; }; done

work=$(mktemp -d /tmp/vk-package-test.XXXXXX)
chmod 700 "$work"
client= broker=
cleanup() {
  [ -n "$client" ] && kill "$client" 2>/dev/null
  [ -n "$broker" ] && kill "$broker" 2>/dev/null && wait "$broker" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# ---- pack and unpack ------------------------------------------------------------
# Unstripped and quickly compressed: the sanitizer build is large, and what is
# checked here is the layout and the programs, not the size.
cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" -D CPACK_STRIP_FILES=OFF \
  -D CPACK_DEBIAN_COMPRESSION_TYPE=zstd >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/pkg/velkora60_*.deb 2>/dev/null | head -1)
simdeb=$(ls "$work"/pkg/velkora60-simbroker_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] && [ -n "$simdeb" ] || { ls -l "$work/pkg"; fail "the two packages were not made"; }
root=$work/root
dpkg -x "$deb" "$root" && dpkg -x "$simdeb" "$root" || fail "dpkg -x"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6widgets6' || fail "no dependency on Debian's Qt: $(dpkg-deb -f "$deb" Depends)"
for f in usr/bin/velkora60 usr/bin/velkora60-ctl usr/lib/*/velkora60/Dlls/libLogin.so usr/lib/*/velkora60/res/version.dat \
  usr/share/applications/velkora60.desktop usr/share/icons/hicolor/48x48/apps/velkora60.png etc/velkora60/res/Login.ini \
  usr/sbin/velkora60-simbroker lib/systemd/system/velkora60-simbroker.service; do
  compgen -G "$root/$f" >/dev/null || fail "$f is not in the packages"
done

# ---- first start ------------------------------------------------------------------
home=$work/home
mkdir -m 755 "$home"
run() {  # the installed program, as the trader starts it
  env -u XDG_DATA_HOME -u VK_LOCK_DIR HOME="$home" XDG_RUNTIME_DIR="$work/run" ASAN_OPTIONS=detect_leaks=0 "$@"
}
mkdir -m 700 "$work/run"
run "$root/usr/bin/velkora60" >"$work/client.out" 2>&1 &
client=$!
wid=
for _ in $(seq 120); do
  wid=$(xdotool search --onlyvisible --name "客户登录" 2>/dev/null | head -1)
  [ -n "$wid" ] && break
  kill -0 $client 2>/dev/null || break
  sleep 0.5
done
[ -n "$wid" ] || { cat "$work/client.out"; fail "no login dialog at the first start"; }
data=$home/.local/share/velkora60
[ -d "$data" ] || fail "no data root $data"
bad=$(find "$data" \( -type d ! -perm 0700 \) -o \( -type f -perm /077 \) | head -5)
[ -z "$bad" ] || fail "not private: $(ls -ld $bad)"
[ "$(stat -c %a "$data/res/Login.ini")" = 600 ] || fail "Login.ini is $(stat -c %a "$data/res/Login.ini")"
cmp -s "$data/res/Login.ini" "$root/etc/velkora60/res/Login.ini" || fail "Login.ini is not the installed default"
[ -f "$data/res/Netmid.ini" ] || fail "Netmid.ini was not copied"
[ ! -e "$data/res/version.dat" ] && [ ! -e "$data/Dlls" ] || fail "program files were copied into the data root"
# Giving up at the login dialog ends the client.
xdotool windowactivate --sync "$wid" >/dev/null 2>&1
xdotool key --window "$wid" Escape
for _ in $(seq 60); do kill -0 $client 2>/dev/null || break; sleep 0.5; done
kill -0 $client 2>/dev/null && fail "the client did not end when the login was given up"
wait $client
client=

# ---- the trader's own settings ----------------------------------------------------------
port=$((20000 + $$ % 20000))
tls=$work/tls
mkdir -m 700 "$tls"
certtool --generate-privkey --key-type=ecdsa --curve=secp256r1 --outfile "$tls/key.pem" 2>/dev/null
printf 'cn = "test broker"\nip_address = "127.0.0.1"\nexpiration_days = 30\ntls_www_server\nsigning_key\n' >"$tls/cert.cfg"
certtool --generate-self-signed --load-privkey "$tls/key.pem" --template "$tls/cert.cfg" --outfile "$tls/cert.pem" \
  2>/dev/null
pin=$(certtool -i --infile "$tls/cert.pem" | sed -n 's/^[[:space:]]*\(pin-sha256:[A-Za-z0-9+/=]*\)$/\1/p' | head -1)
printf '[Servers]\r\nAddress1=127.0.0.1\r\nPort1=%s\r\n[Login]\r\nCustomerNo=80001234\r\n' "$port" >"$data/res/Login.ini"
printf '[Link]\r\nPinSha256=%s\r\n' "$pin" >"$data/res/Netmid.ini"
cp "$data/res/Login.ini" "$work/Login.ini.mine"
cp "$data/res/Netmid.ini" "$work/Netmid.ini.mine"

# ---- second start: log in with them --------------------------------------------------------
sed 's/^rights_text = A1G1/rights_text = A1/' "$root/etc/velkora60-simbroker/seed.txt" >"$work/seed.txt"
run "$root/usr/sbin/velkora60-simbroker" --listen "127.0.0.1:$port" --db "$work/broker.db" --seed "$work/seed.txt" \
  --trading-date 20261214 --tls-cert "$tls/cert.pem" --tls-key "$tls/key.pem" >"$work/broker.out" 2>"$work/broker.log" &
broker=$!
for _ in $(seq 100); do grep -q '^listening on' "$work/broker.out" && break; sleep 0.1; done
grep -q '^listening on' "$work/broker.out" || { cat "$work/broker.log"; fail "the installed simbroker did not start"; }

events=$work/events.txt
echo demo1234 | run "$root/usr/bin/velkora60-ctl" start --customer 80001234 --skip-statement --skip-notices \
  cu2702 81001234 0 0 1 69800 1 >"$events" 2>"$work/ctl.err" &
client=$!
wid=
for _ in $(seq 120); do
  wid=$(xdotool search --onlyvisible --name "客户登录" 2>/dev/null | head -1)
  [ -n "$wid" ] && break
  sleep 0.5
done
[ -n "$wid" ] || { cat "$work/ctl.err"; fail "no login dialog at the second start"; }
sleep 0.5
xdotool windowactivate --sync "$wid" >/dev/null 2>&1
xdotool key --window "$wid" Return
for _ in $(seq 120); do grep -q '^order-outcome ' "$events" && break; sleep 0.5; done
run "$root/usr/bin/velkora60-ctl" quit >/dev/null 2>&1
for _ in $(seq 120); do kill -0 $client 2>/dev/null || break; sleep 0.5; done
kill -0 $client 2>/dev/null && { cat "$events" "$work/ctl.err"; fail "the client did not end on quit"; }
wait $client
client=
echo "--- events"; cat "$events"
grep -q '^order-outcome success$' "$events" || { cat "$work/ctl.err"; fail "no order placed with the trader's settings"; }
grep -q '^end$' "$events" || fail "no end message"
cmp -s "$data/res/Netmid.ini" "$work/Netmid.ini.mine" || fail "the trader's Netmid.ini was changed"
grep -q "^Port1=$port" "$data/res/Login.ini" || fail "the trader's server was lost: $(cat "$data/res/Login.ini")"
ls "$data"/log/*.jlg >/dev/null 2>&1 || fail "no trace log in the data root"
bad=$(find "$data" \( -type d ! -perm 0700 \) -o \( -type f -perm /077 \) | head -5)
[ -z "$bad" ] || fail "not private after a session: $(ls -ld $bad)"
echo "package test passed"
exit 0
