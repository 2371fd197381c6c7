#!/usr/bin/env bash
# An upgrade from the single package of 1.2 to the two of today, on a gateway whose
# watch service runs: its configuration, its user, its state folder and its light record
# are kept, the running watch is not cut off by the upgrade, and the watch the new unit
# starts goes on in the same record. Installs into this machine: run as root or with sudo.
#   tests/package/test_upgrade.sh OLD_DEB CLI_DEB WINDOW_DEB
# systemd may not run here, so the watch is started as its unit says: its ExecStart, as
# its user, in its state folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
old=$(readlink -f "${1:?usage: tests/package/test_upgrade.sh OLD_DEB CLI_DEB WINDOW_DEB}")
cli=$(readlink -f "${2:?}") window=$(readlink -f "${3:?}")
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
dir=$(mktemp -d)
chmod 755 "$dir"
pids=()
cleanup() {
    for p in "${pids[@]}"; do $sudo kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    $sudo apt-get purge -y -qq qh74t20-tool qh74t20-cli >/dev/null 2>&1 || true
    $sudo rm -rf /etc/qh74t20 /var/lib/qh74t20/site "$dir"
}
trap cleanup EXIT
fail() { echo "upgrade: $*"; exit 1; }
. tests/package/common.sh
apt_install() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" >/dev/null; }

[ "$(dpkg-deb -f "$old" Package)" = qh74t20-tool ] && [ "$(dpkg-deb -f "$old" Version)" = 1.2.0 ] ||
    fail "$old is not qh74t20-tool 1.2.0"
apt_install "$old"

# A simulated sensor the service's user may open, as a serial port of the dialout group.
start_sim com qh74t20-sim --device 1:1234
pty=$(readlink -f "$dir/com")
$sudo chgrp dialout "$pty" && $sudo chmod 660 "$pty"
# A test run as root and killed may have left Qt's lock of this pseudo-terminal's number
# behind, which the service's user could neither take nor remove.
$sudo rm -f "/run/lock/LCK..pts_${pty##*/}"

# The service of bus "site", configured as the README says.
http=$(free_port)
printf 'port = %s\nstation = 1\ninterval = 500\nhistory = /var/lib/qh74t20/site/light.db\nhttp = 127.0.0.1:%s\n' \
    "$dir/com" "$http" >"$dir/site.conf"
$sudo install -d /etc/qh74t20
$sudo install -m 600 -o qh74t20 -g qh74t20 "$dir/site.conf" /etc/qh74t20/site.conf
conf_sum=$(sha256sum /etc/qh74t20/site.conf)
start_service() {
    local exec
    exec=$(sed -n 's/^ExecStart=//p' /lib/systemd/system/qh74t20-watch@.service)
    exec=${exec//%i/site}
    exec=${exec//%S//var/lib}
    $sudo install -d -m 700 -o qh74t20 -g qh74t20 /var/lib/qh74t20/site
    # shellcheck disable=SC2086 # the unit's own words
    $sudo setpriv --reuid qh74t20 --regid qh74t20 --init-groups env QT_ENABLE_REGEXP_JIT=0 $exec \
        >>"$dir/service.out" 2>&1 &
    service=$!
    pids+=($service)
    for _ in $(seq 200); do
        curl -sf "http://127.0.0.1:$http/api/stations" 2>/dev/null | grep -q "\"illuminance\":$1" && return
        sleep 0.1
    done
    fail "the service did not show $1: $(cat "$dir/service.out")"
}
stop_service() {
    $sudo kill -TERM "$service"
    wait "$service" || fail "the service ended with $?: $(cat "$dir/service.out")"
}
start_service 123.4

# The upgrade, while the service runs.
apt_install "$cli" "$window"
for p in qh74t20-cli qh74t20-tool; do
    [ "$(dpkg-query -W -f='${Version} ${Status}' "$p")" = "$(project_version) install ok installed" ] ||
        fail "$p is $(dpkg-query -W -f='${Version} ${Status}' "$p")"
done
kill -0 "$service" 2>/dev/null || fail "the upgrade ended the running service: $(cat "$dir/service.out")"
[ "$(sha256sum /etc/qh74t20/site.conf)" = "$conf_sum" ] || fail "the configuration changed"
[ "$(stat -c '%U %a' /etc/qh74t20/site.conf)" = "qh74t20 600" ] || fail "the configuration is $(stat -c '%U %a' /etc/qh74t20/site.conf)"
id -nG qh74t20 2>/dev/null | grep -qw dialout || fail "no user qh74t20 in the dialout group"
[ "$(stat -c '%U %a' /var/lib/qh74t20/site)" = "qh74t20 700" ] || fail "the state folder is $(stat -c '%U %a' /var/lib/qh74t20/site)"
for f in /usr/bin/qh74t20-cli /usr/bin/qh74t20-sim /usr/bin/qh74t20-tool /lib/systemd/system/qh74t20-watch@.service; do
    [ -e "$f" ] || fail "$f is gone"
done

# Restarted as after an upgrade: the new watch, another light, the same record.
stop_service
echo "lux 1 777" >&4
start_service 77.7
stop_service
out=$(qh74t20-cli history --history /var/lib/qh74t20/site/light.db --every minute --json)
grep -q '"station":1,.*"max":123.400' <<<"$out" || fail "the record lost the light before the upgrade: $out"
grep -q '"station":1,.*"min":77.700' <<<"$out" || fail "the record lacks the light after the upgrade: $out"
echo "upgrade: 1.2.0 to $(basename "$cli") and $(basename "$window") keeps the service's configuration, user, state and record, and its watch runs on"
