#!/usr/bin/env python3
"""A greenhouse's light for a run of days, as a watch's daily CSV logs.

The sun's course for a latitude and longitude, through the glass, with each day's sky
drawn from a seeded generator: clear, broken (clouds passing minute by minute),
overcast, or dark. A reading a minute of each station, its illuminance in lux. The
same arguments give the same files, byte for byte, for `history --import`.
"""

import argparse
import datetime as dt
import math
import os
import random

HEADER = ("time,station,start,illuminance_raw,output_current,range_coefficient,offset,unused,"
          "da_min,da_max,display_min,display_max,decimal_point,illuminance\n")

# What a day's sky lets through of a clear one, and how often such a day comes.
SKIES = [("clear", 0.95, 0.30), ("broken", None, 0.40), ("overcast", 0.22, 0.20),
         ("dark", 0.09, 0.10)]
GLASS = 0.65          # of the light outside, what reaches the crop
CLEAR_LUX = 110_000   # outside, the sun at the zenith


def sun_sine(when, lat, lon):
    """The sine of the sun's elevation at a UTC instant (no equation of time)."""
    day = when.timetuple().tm_yday
    decl = math.radians(23.44) * math.sin(2 * math.pi * (284 + day) / 365)
    hours = when.hour + when.minute / 60 + lon / 15
    angle = math.radians(15 * (hours - 12))
    lat = math.radians(lat)
    return math.sin(lat) * math.sin(decl) + math.cos(lat) * math.cos(decl) * math.cos(angle)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--out", required=True, help="the folder for qh74t20-YYYYMMDD.csv")
    p.add_argument("--from", dest="start", default="2026-03-01", help="the first UTC day")
    p.add_argument("--days", type=int, default=30)
    p.add_argument("--lat", type=float, default=52.5)
    p.add_argument("--lon", type=float, default=13.4)
    p.add_argument("--stations", default="1,2")
    p.add_argument("--seed", type=int, default=7)
    p.add_argument("--flat", type=float, help="instead of the sun: this many lux all day")
    a = p.parse_args()
    rng = random.Random(a.seed)
    stations = [int(s) for s in a.stations.split(",")]
    os.makedirs(a.out, exist_ok=True)
    first = dt.datetime.fromisoformat(a.start).replace(tzinfo=dt.timezone.utc)
    skies = []
    for d in range(a.days):
        day = first + dt.timedelta(days=d)
        pick = rng.random()
        for name, through, chance in SKIES:
            if pick < chance:
                break
            pick -= chance
        skies.append(name)
        clouded = False
        lines = [HEADER]
        for m in range(24 * 60):
            when = day + dt.timedelta(minutes=m)
            if through is None:
                # Broken sky: clouds come and go, twenty minutes on end as a rule.
                if rng.random() < 1 / 20:
                    clouded = not clouded
                through_now = 0.3 if clouded else 0.9
            else:
                through_now = through
            sine = max(0.0, sun_sine(when, a.lat, a.lon))
            outside = CLEAR_LUX * sine ** 1.15 * through_now
            if a.flat is not None:
                outside = a.flat / GLASS
            for i, station in enumerate(stations):
                lux = outside * GLASS * (1 - 0.04 * i) * (1 + rng.uniform(-0.02, 0.02))
                lines.append("%s,%d,0,%d,0,1,0,0,0,0,0,0,1,%.1f\n" % (
                    when.strftime("%Y-%m-%dT%H:%M:%S.000Z"), station, round(lux * 10), lux))
        name = os.path.join(a.out, "qh74t20-%s.csv" % day.strftime("%Y%m%d"))
        with open(name, "w", encoding="utf-8") as f:
            f.writelines(lines)
    print(" ".join(skies))


if __name__ == "__main__":
    main()
