#!/usr/bin/env bash
# The service's template unit as systemd reads it: systemd-analyze verify finds no
# fault in an instance of it, and systemd-analyze security finds its hardening in
# effect.
set -euo pipefail
unit=$1
cli=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "unit: $*"; exit 1; }

# An instance, its program where this build has it.
instance="$dir/qh74t20-watch@site.service"
sed "s#/usr/bin/qh74t20-cli#$cli#" "$unit" >"$instance"
out=$(systemd-analyze verify --man=no "$instance" 2>&1) || fail "verify failed: $out"
[ -z "$out" ] || fail "verify says: $out"

security=$(systemd-analyze security --offline=yes --no-pager "$instance" 2>&1)
level=$(sed -n 's/.*Overall exposure level for .*: \([0-9.]*\) .*/\1/p' <<<"$security")
[ -n "$level" ] || fail "no exposure level: $security"
awk -v l="$level" 'BEGIN { exit !(l <= 2.0) }' || fail "exposure $level, more than 2.0"
for setting in User=/DynamicUser= ProtectSystem= NoNewPrivileges= PrivateTmp= \
               RestrictAddressFamilies=~AF_PACKET SystemCallFilter=~@privileged \
               CapabilityBoundingSet=~CAP_SYS_ADMIN ProtectKernelModules= MemoryDenyWriteExecute=; do
    grep -qF "✓ $setting " <<<"$security" || fail "$setting is not in effect"
done
grep -q '^SupplementaryGroups=dialout' "$unit" || fail "no dialout group"
grep -q "^Restart=on-failure" "$unit" || fail "not restarted on failure"
grep -q "^LimitNOFILE=" "$unit" || fail "no bound on descriptors"
echo "unit: verified; exposure level $level"
