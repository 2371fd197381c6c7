#!/usr/bin/env bash
# A month of greenhouse light replayed before a zone goes live: 37 days of the sun at
# 52.5° N from 1 March through glass (the first week for the sun sun-credit counts on),
# imported as a record, and one zone replayed over the last 30 days with a target of
# 12 mol/m²/d and HPS lamps of 150 µmol/m²/s over 04:00-22:00, once counting on no sun
# and once on the recent days'. Prints each way's figures: the README's.
#   scripts/greenhouse-month.sh [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli=$build/src/cli/qh74t20-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TZ=Europe/Berlin
python3 tools/greenhouse/month.py --out "$work/logs" --from 2026-03-01 --days 37 >/dev/null
"$cli" history --history "$work/month.db" --import "$work/logs" --history-keep-days 36500 2>/dev/null
for credit in none recent; do
    cat > "$work/$credit.conf" <<CONF
[zone house]
stations = 1,2
lamps = modbus:20/coil/0
shade = modbus:20/coil/1
lamps-window = 04:00-22:00
dli-target = 12
lamps-light-source = hps
sun-credit = $credit
lamp-watts = 6000
shade-close-above = 35000
shade-open-below = 25000
CONF
    echo '{"zones": {"house": {"measured": "2026-02-27T23:00:00+01:00", "stations": {"1": {"lux": 12295}, "2": {"lux": 12295}}}}}' \
        > "$work/$credit.lamps.json"
    "$cli" control --replay --config "$work/$credit.conf" --history "$work/month.db" \
        --from 2026-03-08 --to 2026-04-06 --json > "$work/$credit.json"
done
python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
def days(credit):
    return [r for r in map(json.loads, open(f"{work}/{credit}.json")) if "day" in r]
none, recent = days("none"), days("recent")
def total(ds, k):
    return sum(d[k] for d in ds)
for name, ds in (("none", none), ("recent", recent)):
    could = [d for d in ds if d["reachable"]]
    missed = [d for d in could if d["dli"] < 12 - 0.5]
    print(f"sun-credit = {name}: {len(ds)} days, {len(could)} the sun and the lamps could bring to 12 mol; "
          f"{len(missed)} of them missed by more than 0.5 mol ({sum(12 - d['dli'] for d in missed):.1f} mol in all); "
          f"worst reachable day {min(d['dli'] for d in could):.2f} mol")
    print(f"  lamp-hours {total(ds, 'lamp_hours'):.0f} against {total(ds, 'fixed_hours'):.0f} through the window, "
          f"{100 * (1 - total(ds, 'lamp_hours') / total(ds, 'fixed_hours')):.0f} % less; "
          f"kWh {total(ds, 'kwh'):.0f} against {total(ds, 'fixed_kwh'):.0f}; "
          f"knowing each day's sun would have needed {total(ds, 'known_sun_hours'):.0f} lamp-hours; "
          f"starts {total(ds, 'starts')}, shade moves {total(ds, 'shade_moves')}")
print(f"recent against none: {total(none, 'lamp_hours') - total(recent, 'lamp_hours'):.0f} lamp-hours saved")
PY
