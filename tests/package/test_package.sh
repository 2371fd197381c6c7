#!/usr/bin/env bash
# The two .debs as a user meets them: built, clean under lintian, the command line and
# its service installed alone with apt-get, without a desktop, then the window beside
# it, both started from where they installed against the installed simulator, and
# removed without leaving a file behind. Installs into this machine: run as root or
# with sudo.
#   tests/package/test_package.sh [BUILD_DIR]   (the packages of that build; else their own)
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
    [ "$installed" = 1 ] && $sudo apt-get remove -y -qq qh74t20-tool qh74t20-cli >/dev/null 2>&1
    rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "package: $*"; exit 1; }
. tests/package/common.sh

version=$(project_version)
arch=$(dpkg --print-architecture)
mapfile -t debs < <(scripts/package.sh "$@" | tail -n 2)
cli=${debs[0]} window=${debs[1]}
[ "$(basename "$cli")" = "qh74t20-cli_${version}_${arch}.deb" ] || fail "named $(basename "$cli")"
[ "$(basename "$window")" = "qh74t20-tool_${version}_${arch}.deb" ] || fail "named $(basename "$window")"

# The packages' own checks: lintian, the desktop entry, the metainfo and its release.
for deb in "$cli" "$window"; do lintian_clean "$deb"; done
depends=$(dpkg-deb -f "$cli" Depends)
for d in libqt6serialport6 libqt6serialbus6 libqt6httpserver6 libmosquitto1 libprometheus-cpp-core \
    libsystemd0 libsqlite3-0 libjs-chart.js; do
    grep -q "$d" <<<"$depends" || fail "qh74t20-cli does not depend on $d"
done
# Nothing of a desktop, down to the last dependency of a dependency.
closure=$(sed 's/([^)]*)//g; s/|/,/g; s/,/\n/g' <<<"$depends" | xargs apt-cache depends --recurse \
    --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces --no-enhances | grep -v '^ ' | sort -u)
desktop=$(grep -E '^(libqt6(gui|widgets|opengl|charts|svg)6|libgl1|libegl1|libx11-6|libxcb1|fonts-noto-cjk|qt6-translations-l10n)(:|$)' <<<"$closure" || true)
[ -z "$desktop" ] || fail "qh74t20-cli brings a desktop's packages: $(tr '\n' ' ' <<<"$desktop")"
depends=$(dpkg-deb -f "$window" Depends)
for d in "qh74t20-cli (= $version)" fonts-noto-cjk qt6-translations-l10n libqt6charts6 libqt6widgets6; do
    grep -qF "$d" <<<"$depends" || fail "qh74t20-tool does not depend on $d"
done
dpkg-deb -x "$window" "$dir/content"
desktop-file-validate "$dir/content/usr/share/applications/qh74t20-tool.desktop" ||
    fail "the desktop entry does not validate"
metainfo="$dir/content/usr/share/metainfo/example.orventa.qh74t20tool.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >/dev/null || fail "the metainfo does not validate"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo lacks release $version"

# The command line alone first, with its dependencies, as a gateway would have it.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$cli" >/dev/null
installed=1
mapfile -t files < <(dpkg -L qh74t20-cli)
for f in /usr/bin/qh74t20-cli /usr/bin/qh74t20-sim \
    /usr/share/man/man1/qh74t20-{cli,sim}.1.gz \
    /usr/share/doc/qh74t20-cli/{README.md,copyright,changelog.gz,examples/site.conf} \
    /lib/systemd/system/qh74t20-watch@.service /usr/lib/sysusers.d/qh74t20.conf; do
    [ -e "$f" ] || fail "$f did not land"
done
# The service's user, made when the package was configured, with the serial ports.
id -nG qh74t20 2>/dev/null | grep -qw dialout || fail "no user qh74t20 in the dialout group"
[ "$(qh74t20-cli --version)" = "qh74t20-cli $version" ] || fail "qh74t20-cli --version"
man -w qh74t20-cli >/dev/null || fail "no man page for qh74t20-cli"
# The service's unit, where it landed: an instance of it verifies.
out=$(systemd-analyze verify --man=no qh74t20-watch@site.service 2>&1) ||
    fail "the installed unit does not verify: $out"
# Taken whole first: grep -q leaves at its match, and the help's writer would die of
# SIGPIPE, which pipefail counts as a failure.
help=$(qh74t20-cli help watch)
grep -q -- "--mqtt" <<<"$help" || fail "watch's help does not name --mqtt"

# Then the window beside it.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$window" >/dev/null
mapfile -t -O ${#files[@]} files < <(dpkg -L qh74t20-tool)
for f in /usr/bin/qh74t20-tool /usr/share/applications/qh74t20-tool.desktop \
    /usr/share/icons/hicolor/scalable/apps/qh74t20-tool.svg \
    /usr/share/icons/hicolor/{16x16,32x32,48x48,128x128,256x256}/apps/qh74t20-tool.png \
    /usr/share/metainfo/example.orventa.qh74t20tool.metainfo.xml \
    /usr/share/man/man1/qh74t20-tool.1.gz /usr/share/doc/qh74t20-tool/{copyright,changelog.gz}; do
    [ -e "$f" ] || fail "$f did not land"
done
[ "$(qh74t20-tool --version)" = "qh74t20-tool $version" ] || fail "qh74t20-tool --version"

# The installed window opens COM1 at 9600 8N1 on the installed simulator.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.05; done
start_sim com1 qh74t20-sim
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
$sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq qh74t20-tool qh74t20-cli >/dev/null
installed=0
for package in qh74t20-tool qh74t20-cli; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ -z "$status" ] || [ "$status" = "unknown ok not-installed" ] || fail "$package left in dpkg as: $status"
done
for f in "${files[@]}"; do
    # The system's own folders stay, /lib among them, a link on a merged /usr.
    if [ -f "$f" ] || { [ -L "$f" ] && [ ! -d "$f" ]; }; then fail "$f left behind"; fi
    case "$f" in /usr/share/doc/qh74t20-*) [ ! -d "$f" ] || fail "$f left behind" ;; esac
done
echo "package: $(basename "$cli") and $(basename "$window") build clean, the first installs without a desktop, the window opens COM1 at 9600 8N1, and both remove without a trace"
