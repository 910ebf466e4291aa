#!/usr/bin/env python3
"""Writes the data files the user-session suite opens, in the XML data file
format: a 1,024-point Raman spectrum with four Lorentzian bands on a sloping
background (bands.xml) and a 12 x 10 spectral map of 128-point spectra that
mix two of those bands (map12x10.xml)."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "..", "modules", "common", "basic", "VQPlayer", "tests", "data"))
from make_fixtures import document, peak  # noqa: E402  (the XML writer of the player's fixtures)

# Position (1/cm), half width, height: the bands the suite finds again.
BANDS = [(520.0, 5.0, 5000.0), (960.0, 8.0, 900.0), (1350.0, 14.0, 1600.0), (1580.0, 10.0, 2200.0)]

here = os.path.dirname(os.path.abspath(__file__))
shift = [300 + i * (1500.0 / 1023) for i in range(1024)]
counts = [100 + 0.05 * x + sum(peak(x, c, w, h) for c, w, h in BANDS) for x in shift]
with open(os.path.join(here, "bands.xml"), "w", encoding="utf-8") as f:
    f.write(document("Spectrum", "Four bands",
                     [("Intens", "Cnt", None), ("Spectr", "1/cm", shift)], [counts]))

points = [300 + i * (1500.0 / 127) for i in range(128)]
xs = [i * 1.0 for i in range(12)]
ys = [j * 1.0 for j in range(10)]
rows = []
for y in ys:
    for x in xs:
        a = (x + 1) / 12.0          # the first band grows to the right
        b = 1.0 - (y / 10.0)        # the second fades downwards
        rows.append([50 + a * peak(p, 520, 12, 3000) + b * peak(p, 1350, 20, 2000) for p in points])
with open(os.path.join(here, "map12x10.xml"), "w", encoding="utf-8") as f:
    f.write(document("SpIm", "Two phases",
                     [("Intens", "Cnt", None), ("Spectr", "1/cm", points), ("X", "\u00b5m", xs),
                      ("Y", "\u00b5m", ys)], rows))
