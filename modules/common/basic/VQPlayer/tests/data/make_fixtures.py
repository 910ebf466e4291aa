#!/usr/bin/env python3
"""Writes the two small data files the main window is shown with: a spectrum
(spectrum.xml) and a map (map.xml), in the XML data file format."""
import math
import os


def key(name):
    total = 0
    for i, ch in enumerate(name.encode("cp1252")):
        c = ch - 256 if ch > 127 else ch
        if ord("A") <= c <= ord("Z"):
            c += 32
        total = (total + ((c & 0xFFFFFFFF) << (8 * (i % 4)))) & 0xFFFFFFFF
    return "0x%08X" % (total | 0x08000000)


def floats(values, indent):
    lines, row = [], []
    for v in values:
        row.append("%.6g" % v)
        if len(row) == 15:
            lines.append(indent + " ".join(row) + " ")
            row = []
    if row:
        lines.append(indent + " ".join(row) + " ")
    return "\n".join(lines)


def axis(index, axis_type, unit, values):
    out = ['\t\t\t\t<KRX Format="9" ID="0x%X" Size="%d">' % (index, 3 if values else 1)]
    out.append('\t\t\t\t\t<KRX Format="7" ID="%s">%s</KRX>' % (key("Type"), axis_type))
    if values:
        out.append('\t\t\t\t\t<KRX Format="7" ID="%s">%s</KRX>' % (key("Unit"), unit))
        out.append('\t\t\t\t\t<KRX Format="6" ID="%s" Size="%d">' % (key("Values"), len(values)))
        out.append(floats(values, "\t\t\t\t\t"))
        out.append("\t\t\t\t\t</KRX>")
    out.append("\t\t\t\t</KRX>")
    return "\n".join(out)


def document(data_type, title, axes, rows):
    points = len(rows[0])
    out = ['<?xml version="1.0" encoding="UTF-8"?>', "<KRX_Data>",
           '\t<KRX_Tree Format="9" ID="%s" Size="3">' % key("Datas"),
           '\t\t<KRX Format="7" ID="%s">%s</KRX>' % (key("Type"), data_type),
           '\t\t<KRX Format="8" ID="%s">%s</KRX>' % (key("Title"), title),
           '\t\t<KRX Format="9" ID="%s" Size="1">' % key("Matrix"),
           '\t\t\t<KRX Format="9" ID="%s" Size="%d">' % (key("Axis"), len(axes))]
    out += [axis(i, *a) for i, a in enumerate(axes)]
    out += ["\t\t\t</KRX>", "\t\t</KRX>", "\t</KRX_Tree>",
            '\t<KRX_Matrix Format="6" ID="%s" Size="%d">' % (key("Values"), points * len(rows))]
    for i, row in enumerate(rows):
        out.append('\t\t<KRX_Row Format="6" Index="%d" Size="%d">' % (i, points))
        out.append(floats(row, "\t\t"))
        out.append("\t\t</KRX_Row>")
    out += ["\t</KRX_Matrix>", "</KRX_Data>", ""]
    return "\n".join(out)


def peak(x, centre, width, height):
    return height / (1 + ((x - centre) / width) ** 2)


here = os.path.dirname(os.path.abspath(__file__))
shift = [150 + i * 2.5 for i in range(400)]
counts = [200 + 0.15 * x + peak(x, 520.7, 4, 5200) + peak(x, 302, 12, 600) + peak(x, 960, 25, 450)
          for x in shift]
with open(os.path.join(here, "spectrum.xml"), "w", encoding="utf-8") as f:
    f.write(document("Spectrum", "Silicon wafer",
                     [("Intens", "Cnt", None), ("Spectr", "1/cm", shift)], [counts]))

xs = [i * 0.5 for i in range(40)]
ys = [j * 0.5 for j in range(30)]
rows = []
for y in ys:
    rows.append([1000 * math.exp(-((x - 6) ** 2 + (y - 5) ** 2) / 8)
                 + 600 * math.exp(-((x - 14) ** 2 + (y - 10) ** 2) / 12) + 50 + 10 * x
                 for x in xs])
with open(os.path.join(here, "map.xml"), "w", encoding="utf-8") as f:
    f.write(document("Map", "Silicon map",
                     [("Intens", "Cnt", None), ("X", "\u00b5m", xs), ("Y", "\u00b5m", ys)], rows))
