#!/usr/bin/env python3
"""Writes the widths of the fourteen standard PDF fonts as a C++ source.

Usage: core_metrics.py AFM_DIR GLYPHLIST OUT.cpp

AFM_DIR holds the metric-compatible URW base-35 faces (Debian's
fonts-urw-base35); GLYPHLIST is the Adobe Glyph List (Debian's aglfn). For
each face the output holds the width of every one-byte code (the glyph that
WinAnsiEncoding gives the code; the built-in encoding for Symbol and
ZapfDingbats; 1000 where the face has no such glyph) and, for the Helvetica
and Times faces, the widths of the characters beyond WinAnsiEncoding listed in
EXTRA_RANGES.
"""
import os
import sys

# Standard face -> URW file name.
FACES = [
    ("Courier", "NimbusMonoPS-Regular"),
    ("Courier-Bold", "NimbusMonoPS-Bold"),
    ("Courier-Oblique", "NimbusMonoPS-Italic"),
    ("Courier-BoldOblique", "NimbusMonoPS-BoldItalic"),
    ("Helvetica", "NimbusSans-Regular"),
    ("Helvetica-Bold", "NimbusSans-Bold"),
    ("Helvetica-Oblique", "NimbusSans-Italic"),
    ("Helvetica-BoldOblique", "NimbusSans-BoldItalic"),
    ("Times-Roman", "NimbusRoman-Regular"),
    ("Times-Bold", "NimbusRoman-Bold"),
    ("Times-Italic", "NimbusRoman-Italic"),
    ("Times-BoldItalic", "NimbusRoman-BoldItalic"),
    ("Symbol", "StandardSymbolsPS"),
    ("ZapfDingbats", "D050000L"),
]
BUILTIN_ENCODING = {"Symbol", "ZapfDingbats"}
# The oblique Helvetica faces share the upright faces' extra widths.
EXTRA_FROM = {"Helvetica-Oblique": "Helvetica", "Helvetica-BoldOblique": "Helvetica-Bold"}
EXTRA_FACES = [name for name, _ in FACES if name.startswith(("Helvetica", "Times"))]
# The URW faces have no glyph for U+F6C3 (the comma accent); the standard
# metrics give it 250 in every face.
EXTRA_FALLBACK = {0xF6C3: 250}

# Characters of the standard Latin faces beyond WinAnsiEncoding, ascending.
EXTRA_RANGES = [
    (0x0100, 0x0107), (0x010C, 0x0113), (0x0116, 0x011B), (0x011E, 0x011F),
    (0x0122, 0x0123), (0x012A, 0x012B), (0x012E, 0x0131), (0x0136, 0x0137),
    (0x0139, 0x013E), (0x0141, 0x0148), (0x014C, 0x014D), (0x0150, 0x0151),
    (0x0154, 0x015B), (0x015E, 0x015F), (0x0162, 0x0165), (0x016A, 0x016B),
    (0x016E, 0x0173), (0x0179, 0x017C), (0x0218, 0x0219), (0x02C7, 0x02C7),
    (0x02D8, 0x02DB), (0x02DD, 0x02DD), (0x2044, 0x2044), (0x2202, 0x2202),
    (0x2206, 0x2206), (0x2211, 0x2212), (0x221A, 0x221A), (0x2260, 0x2260),
    (0x2264, 0x2265), (0x25CA, 0x25CA), (0xF6C3, 0xF6C3), (0xFB01, 0xFB02),
]


def fail(msg):
    sys.exit("core_metrics.py: " + msg)


def read_glyph_list(path):
    names = {}
    with open(path, encoding="ascii") as f:
        for line in f:
            if line.startswith("#") or ";" not in line:
                continue
            name, values = line.strip().split(";", 1)
            cps = values.split()
            if len(cps) == 1:
                names[name] = int(cps[0], 16)
    return names


def glyph_char(name, agl):
    if name in agl:
        return agl[name]
    if name.startswith("uni") and len(name) == 7:
        return int(name[3:], 16)
    return None


def read_afm(path):
    glyphs = []  # (code, width, name)
    with open(path, encoding="latin-1") as f:
        for line in f:
            if not line.startswith("C "):
                continue
            fields = {}
            for part in line.split(";"):
                words = part.split()
                if len(words) >= 2:
                    fields[words[0]] = words[1]
            glyphs.append((int(fields["C"]), int(float(fields["WX"])), fields["N"]))
    if not glyphs:
        fail("no character metrics in " + path)
    return glyphs


def winansi_char(code):
    if code == 0xA0:
        return 0x20  # WinAnsiEncoding draws the space glyph here
    if code == 0xAD:
        return 0x2D  # and the hyphen here
    if code < 0x20 or code == 0x7F:
        return None
    try:
        return ord(bytes([code]).decode("cp1252"))
    except UnicodeDecodeError:
        return None


def main():
    if len(sys.argv) != 4:
        fail("usage: core_metrics.py AFM_DIR GLYPHLIST OUT.cpp")
    afm_dir, glyph_list, out = sys.argv[1:]
    agl = read_glyph_list(glyph_list)
    extra = [cp for lo, hi in EXTRA_RANGES for cp in range(lo, hi + 1)]
    if len(extra) != 99:
        fail("extra character list has %d entries, want 99" % len(extra))

    code_widths = {}
    by_char = {}
    for face, urw in FACES:
        glyphs = read_afm(os.path.join(afm_dir, urw + ".afm"))
        widths = [1000] * 256
        if face in BUILTIN_ENCODING:
            for code, width, _ in glyphs:
                if 0 <= code < 256:
                    widths[code] = width
        else:
            chars = {}
            for _, width, name in glyphs:
                cp = glyph_char(name, agl)
                if cp is not None:
                    chars.setdefault(cp, width)
            for code in range(256):
                cp = winansi_char(code)
                if cp is not None and cp in chars:
                    widths[code] = chars[cp]
            by_char[face] = chars
        code_widths[face] = widths

    lines = [
        "// Generated by tools/pdfmetrics/core_metrics.py from the URW base-35 AFM",
        "// metrics and the Adobe Glyph List; do not edit.",
        '#include "pdf/core_metrics.h"',
        "",
        "namespace velisk::pdf::core {",
        "",
        "const char32_t kExtraChars[kExtraCount] = {",
    ]
    for i in range(0, len(extra), 8):
        lines.append("    " + ", ".join("0x%04X" % cp for cp in extra[i:i + 8]) + ",")
    lines += ["};", "", "const Face kFaces[kFaceCount] = {"]
    for face, _ in FACES:
        w = code_widths[face]
        lines.append('    {"%s",' % face)
        lines.append("     {" + ", ".join(str(v) for v in w) + "},")
        src = EXTRA_FROM.get(face, face)
        if face in EXTRA_FACES:
            chars = by_char[src]
            chars = {**EXTRA_FALLBACK, **chars}
            missing = [cp for cp in extra if cp not in chars]
            if missing:
                fail("%s lacks %s" % (src, ", ".join("U+%04X" % cp for cp in missing)))
            lines.append("     true, {" + ", ".join(str(chars[cp]) for cp in extra) + "}},")
        else:
            lines.append("     false, {}},")
    lines += ["};", "", "}  // namespace velisk::pdf::core", ""]
    tmp = out + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        f.write("\n".join(lines))
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
