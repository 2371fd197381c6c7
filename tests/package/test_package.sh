#!/usr/bin/env bash
# The .deb as a user meets it: built, clean under lintian, installed with apt-get,
# started from where it installed against the installed simulator, and removed
# without leaving a file behind. Installs into this machine: run as root or with sudo.
#   tests/package/test_package.sh [BUILD_DIR]   (the package of that build; else its own)
set -euo pipefail
cd "$(dirname "$0")/../.."
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
dir=$(mktemp -d)
pids=()
installed=0
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    [ "$installed" = 1 ] && $sudo apt-get remove -y -qq qh74t20-tool >/dev/null 2>&1
    rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "package: $*"; exit 1; }

version=$(sed -n 's/^project(qh74t20-tool VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=$(scripts/package.sh "$@" | tail -n 1)
[ "$(basename "$deb")" = "qh74t20-tool_${version}_amd64.deb" ] || fail "named $(basename "$deb")"

# The package's own checks: lintian, the desktop entry, the metainfo and its release.
lintian --fail-on error,warning "$deb" 2>&1 | grep -v "root privileges" || true
lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || fail "lintian reports errors or warnings"
depends=$(dpkg-deb -f "$deb" Depends)
for d in fonts-noto-cjk qt6-translations-l10n libqt6charts6 libqt6serialport6 libqt6serialbus6 libqt6httpserver6 \
    libmosquitto1 libprometheus-cpp-core libsystemd0 libsqlite3-0; do
    grep -q "$d" <<<"$depends" || fail "does not depend on $d"
done
dpkg-deb -x "$deb" "$dir/content"
desktop-file-validate "$dir/content/usr/share/applications/qh74t20-tool.desktop" ||
    fail "the desktop entry does not validate"
metainfo="$dir/content/usr/share/metainfo/example.orventa.qh74t20tool.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >/dev/null || fail "the metainfo does not validate"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo lacks release $version"

# Installed with its dependencies, as a user would.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
installed=1
mapfile -t files < <(dpkg -L qh74t20-tool)
for f in /usr/bin/qh74t20-tool /usr/bin/qh74t20-cli /usr/bin/qh74t20-sim \
    /usr/share/applications/qh74t20-tool.desktop \
    /usr/share/icons/hicolor/scalable/apps/qh74t20-tool.svg \
    /usr/share/icons/hicolor/{16x16,32x32,48x48,128x128,256x256}/apps/qh74t20-tool.png \
    /usr/share/metainfo/example.orventa.qh74t20tool.metainfo.xml \
    /usr/share/man/man1/qh74t20-{tool,cli,sim}.1.gz \
    /usr/share/doc/qh74t20-tool/{README.md,copyright,changelog.gz,examples/site.conf} \
    /lib/systemd/system/qh74t20-watch@.service /usr/lib/sysusers.d/qh74t20.conf; do
    [ -e "$f" ] || fail "$f did not land"
done
# The service's user, made when the package was configured, with the serial ports.
id -nG qh74t20 2>/dev/null | grep -qw dialout || fail "no user qh74t20 in the dialout group"
[ "$(qh74t20-cli --version)" = "qh74t20-cli $version" ] || fail "qh74t20-cli --version"
[ "$(qh74t20-tool --version)" = "qh74t20-tool $version" ] || fail "qh74t20-tool --version"
man -w qh74t20-cli >/dev/null || fail "no man page for qh74t20-cli"
# The service's unit, where it landed: an instance of it verifies.
out=$(systemd-analyze verify --man=no qh74t20-watch@site.service 2>&1) ||
    fail "the installed unit does not verify: $out"
# Taken whole first: grep -q leaves at its match, and the help's writer would die of
# SIGPIPE, which pipefail counts as a failure.
help=$(qh74t20-cli help watch)
grep -q -- "--mqtt" <<<"$help" || fail "watch's help does not name --mqtt"

# The installed window opens COM1 at 9600 8N1 on the installed simulator.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.05; done
mkfifo "$dir/commands"
qh74t20-sim --link "$dir/com1" <"$dir/commands" >"$dir/sim.out" &
pids+=($!)
exec 4>"$dir/commands"
for _ in $(seq 100); do [ -e "$dir/com1" ] && break; sleep 0.05; done
DISPLAY=":$(cat "$dir/display")" QT_QPA_PLATFORM=xcb QH74T20_PORTS="COM1=$dir/com1" \
    /usr/bin/qh74t20-tool 2>/dev/null &
pids+=($!)
opened=""
for _ in $(seq 100); do
    echo line >&4
    sleep 0.1
    opened=$(grep '^line ' "$dir/sim.out" | tail -n 1)
    [ "$opened" = "line 9600,N,8,1" ] && break
done
[ "$opened" = "line 9600,N,8,1" ] || fail "the installed tool did not open COM1 at 9600 8N1 ($opened)"

# Removed, nothing of it stays.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq qh74t20-tool >/dev/null
installed=0
status=$(dpkg-query -W -f='${Status}' qh74t20-tool 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = "unknown ok not-installed" ] || fail "left in dpkg as: $status"
for f in "${files[@]}"; do
    # The system's own folders stay, /lib among them, a link on a merged /usr.
    if [ -f "$f" ] || { [ -L "$f" ] && [ ! -d "$f" ]; }; then fail "$f left behind"; fi
    case "$f" in /usr/share/doc/qh74t20-tool) [ ! -d "$f" ] || fail "$f left behind" ;; esac
done
echo "package: $(basename "$deb") builds clean, installs, opens COM1 at 9600 8N1, and removes without a trace"
