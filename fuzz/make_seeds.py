#!/usr/bin/env python3
"""Writes the seed corpus of every harness: small files of each reader's
format, made here by hand (PDF objects, zip packages, EXIF blocks, dumps)
or with ImageMagick's convert for the picture formats, plus the project's
own fixtures. Usage: fuzz/make_seeds.py [OUT] (default fuzz/corpus); each
harness gets OUT/<harness>/<name>. Files already there are replaced, others
are left alone. Needs only Python's standard library and convert."""

import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


# --- PDF -------------------------------------------------------------------

def pdf(objects, root=1):
    """A PDF of the given object bodies (numbered from 1) with an exact
    cross-reference table. A body given as (dict, data) is a stream."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        if isinstance(body, tuple):
            d, data = body
            if isinstance(data, str):
                data = data.encode("latin-1")
            body = b"<< %s /Length %d >>\nstream\n%s\nendstream" % (d.encode(), len(data), data)
        elif isinstance(body, str):
            body = body.encode("latin-1")
        out += b"%d 0 obj\n%s\nendobj\n" % (i, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, root, xref)
    return bytes(out)


def one_page(content, resources, extra=()):
    """Catalog 1, pages 2, page 3, content 4 (its data, or a (dict, data)
    stream), then extra objects from 5."""
    return pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
        "/Resources << %s >> >>" % resources,
        content if isinstance(content, tuple) else ("", content),
    ] + list(extra))


TO_UNICODE = """/CIDInit /ProcSet findresource begin 12 dict begin begincmap
/CMapName /Adobe-Identity-UCS def /CMapType 2 def
1 begincodespacerange <0000> <FFFF> endcodespacerange
2 beginbfchar <0003> <0020> <0024> <0041> endbfchar
1 beginbfrange <0025> <0030> <0042> endbfrange
1 beginbfrange <0040> <0041> [<0066 0069> <00E9>] endbfrange
endcmap CMapName currentdict /CMap defineresource pop end end"""


def pdf_text_seeds():
    helv = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
    yield "type1.pdf", one_page(
        "BT /F1 12 Tf 20 150 Td (Ann Smith, 12 Main St) Tj 0 -14 TD [(Wo) 120 (rld)] TJ "
        "(next) ' 2 1 (quoted) \" ET", "/Font << /F1 5 0 R >>", [helv])
    yield "encoding.pdf", one_page(
        "BT /F1 10 Tf 10 10 Td <48656C6C6F8A> Tj 3 Tr 2 Tc 4 Tw 90 Tz 12 TL T* (x) Tj ET",
        "/Font << /F1 5 0 R >>",
        ["<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /FirstChar 32 /LastChar 140 "
         "/Widths [250 333] /Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding "
         "/Differences [138 /Scaron /fi 140 /uni00E9] >> >>"])
    yield "type0.pdf", one_page(
        "BT /F1 11 Tf 1 0 0 1 30 100 Tm <00240025002600030040> Tj ET",
        "/Font << /F1 5 0 R >>",
        ["<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H "
         "/DescendantFonts [6 0 R] /ToUnicode 7 0 R >>",
         "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo /CIDSystemInfo "
         "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /DW 500 "
         "/W [3 [250] 36 40 600] /FontDescriptor 8 0 R >>",
         ("", TO_UNICODE),
         "<< /Type /FontDescriptor /FontName /Foo /Flags 4 /FontBBox [0 0 1000 1000] "
         "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>"])
    yield "cmap_named.pdf", one_page(
        "BT /F1 11 Tf 30 100 Td <8140824F> Tj ET", "/Font << /F1 5 0 R >>",
        ["<< /Type /Font /Subtype /Type0 /BaseFont /Bar /Encoding 6 0 R "
         "/DescendantFonts [7 0 R] >>",
         ("/Type /CMap /CMapName /Custom /UseCMap /Identity-H",
          "begincmap 2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange "
          "1 begincidrange <8140> <817E> 633 endcidrange 1 begincidchar <824F> 780 "
          "endcidchar endcmap"),
         "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Bar /CIDSystemInfo "
         "<< /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> /W [633 [500 500]] >>"])
    yield "type3.pdf", one_page(
        "BT /T3 1 Tf 10 0 0 10 50 50 Tm (ab) Tj ET", "/Font << /T3 5 0 R >>",
        ["<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.1 0 0 0.1 0 0] "
         "/CharProcs << /a 6 0 R /b 7 0 R >> /Encoding << /Type /Encoding "
         "/Differences [97 /a /b] >> /FirstChar 97 /LastChar 98 /Widths [10 8] "
         "/Resources << /Font << /F1 8 0 R >> >> /ToUnicode 9 0 R >>",
         ("", "10 0 0 0 10 10 d1 0 0 10 10 re f"),
         ("", "8 0 d0 BT /F1 1 Tf (in) Tj ET"),
         helv,
         ("", "begincmap 1 begincodespacerange <00> <FF> endcodespacerange "
              "2 beginbfchar <61> <0041> <62> <0042> endbfchar endcmap")])
    yield "forms.pdf", one_page(
        "q 1 0 0 1 10 10 cm /X1 Do Q BT /F1 9 Tf (after) Tj ET",
        "/Font << /F1 5 0 R >> /XObject << /X1 6 0 R >>",
        [helv,
         ("/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [1 0 0 1 5 5] "
          "/Resources << /Font << /F1 5 0 R >> /XObject << /X2 7 0 R >> >>",
          "BT /F1 12 Tf (in form) Tj ET /X2 Do"),
         ("/Type /XObject /Subtype /Form /BBox [0 0 9 9] /Resources << /XObject << /X1 6 0 R >> >>",
          "/X1 Do")])
    compressed = zlib.compress(b"BT /F1 12 Tf 72 72 Td (Deflated text) Tj ET")
    yield "flate.pdf", one_page(("/Filter /FlateDecode", compressed), "/Font << /F1 5 0 R >>",
                                [helv])
    yield "inherited.pdf", pdf([
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 /Resources << /Font << /F1 5 0 R >> >> "
        "/MediaBox [0 0 100 100] /Rotate 90 >>",
        "<< /Type /Page /Parent 2 0 R /Contents [4 0 R 4 0 R] >>",
        ("", "BT /F1 8 Tf (page one) Tj ET"),
        helv,
        "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 6 0 R /Contents 8 0 R /CropBox [0 0 50 50] >>",
        ("", "BT /F1 8 Tf (page two) Tj /Span << /ActualText (x) >> BDC (y) Tj EMC ET"),
    ])
    yield "annotations.pdf", pdf([
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 4 0 R /Annots [5 0 R] >>",
        ("", "0 0 m 10 10 l S"),
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ann) /Rect [0 0 50 20] >>",
    ])


def qpdf_variants(data):
    """The document rewritten by qpdf with object streams, and encrypted
    with an empty user password: other cross-reference forms."""
    if shutil.which("qpdf") is None:
        return
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.pdf")
        with open(src, "wb") as f:
            f.write(data)
        for name, args in [("objstm.pdf", ["--object-streams=generate"]),
                           ("encrypted.pdf", ["--encrypt", "", "owner", "256", "--"])]:
            dst = os.path.join(tmp, name)
            if subprocess.run(["qpdf"] + args + [src, dst], capture_output=True).returncode == 0:
                with open(dst, "rb") as f:
                    yield name, f.read()


def pdf_image_seeds():
    def img(dict_entries, data, content="q 50 0 0 50 10 10 cm /Im0 Do Q", extra=()):
        return one_page(content, "/XObject << /Im0 5 0 R >>",
                        [(("/Type /XObject /Subtype /Image " + dict_entries), data)] + list(extra))
    rgb = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255])
    yield "rgb8.pdf", img("/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                          rgb.decode("latin-1"))
    yield "gray1.pdf", img("/Width 8 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1 "
                           "/Decode [1 0]", "\xa5\x5a")
    yield "gray16.pdf", img("/Width 1 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 16",
                            "\x12\x34\xff\xff")
    yield "cmyk.pdf", img("/Width 1 /Height 1 /ColorSpace /DeviceCMYK /BitsPerComponent 8",
                          "\x10\x20\x30\x40")
    yield "indexed.pdf", img("/Width 4 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>] "
                             "/BitsPerComponent 2", "\x1b")
    yield "indexed_stream.pdf", img(
        "/Width 2 /Height 1 /ColorSpace [/Indexed [/ICCBased 6 0 R] 1 7 0 R] /BitsPerComponent 4",
        "\x10", extra=[("/N 3 /Alternate /DeviceRGB", "not a profile"), ("", "\x00\x00\x00\xff\xff\xff")])
    raw = bytes([0, 1, 2, 3, 0, 4, 5, 6])  # PNG predictor rows, 1 byte tag each
    comp = zlib.compress(raw).decode("latin-1")
    yield "flate_predictor.pdf", img(
        "/Width 1 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode "
        "/DecodeParms << /Predictor 15 /Colors 3 /Columns 1 >>", comp)
    yield "smask.pdf", img("/Width 1 /Height 1 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                           "/SMask 6 0 R", "\x01\x02\x03",
                           extra=[("/Type /XObject /Subtype /Image /Width 1 /Height 1 "
                                   "/ColorSpace /DeviceGray /BitsPerComponent 8", "\x80")])
    yield "stencil.pdf", img("/Width 8 /Height 1 /ImageMask true /BitsPerComponent 1", "\xf0")
    yield "inline_and_form.pdf", one_page(
        "BI /W 2 /H 1 /CS /G /BPC 8 ID \x10\x20 EI /Fm Do", "/XObject << /Fm 5 0 R >>",
        [("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /I 6 0 R >> >>",
          "/I Do"),
         ("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
          "/BitsPerComponent 8", "\x00")])
    jpeg = convert(["-size", "4x3", "gradient:red-blue"], "jpg")
    if jpeg:
        yield "dct.pdf", img("/Width 4 /Height 3 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                             "/Filter /DCTDecode", jpeg.decode("latin-1"))


# --- pictures ----------------------------------------------------------------

def convert(args, ext):
    """The bytes convert writes for args into a file of type ext, or None."""
    if shutil.which("convert") is None:
        return None
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out." + ext)
        r = subprocess.run(["convert"] + args + [out], capture_output=True)
        if r.returncode != 0 or not os.path.exists(out):
            return None
        with open(out, "rb") as f:
            return f.read()


def exif(orientation, big_endian=False):
    """An EXIF block ("Exif\\0\\0" and a TIFF structure) with one orientation tag."""
    e = ">" if big_endian else "<"
    tiff = (b"MM" if big_endian else b"II") + struct.pack(e + "HI", 42, 8)
    tiff += struct.pack(e + "H", 1) + struct.pack(e + "HHIHH", 0x0112, 3, 1, orientation, 0)
    tiff += struct.pack(e + "I", 0)
    return b"Exif\x00\x00" + tiff


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(
        ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, colour, depth, rows, extra=b""):
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + extra +
            png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b""))


def image_seeds():
    seeds = {"png": [], "jpeg": [], "gif": [], "bmp": [], "tiff": [], "webp": []}
    seeds["png"] += [
        ("rgb_exif.png", png(2, 1, 2, 8, [b"\xff\x00\x00\x00\xff\x00"],
                             png_chunk(b"eXIf", exif(6)[6:]))),
        ("palette_trns.png", png(2, 2, 3, 4, [b"\x01", b"\x10"],
                                 png_chunk(b"PLTE", b"\x00\x00\x00\xff\xff\xff") +
                                 png_chunk(b"tRNS", b"\x00"))),
        ("gray16.png", png(1, 2, 0, 16, [b"\x12\x34", b"\xff\xff"])),
        ("gray_alpha.png", png(1, 1, 4, 8, [b"\x80\x40"])),
        ("rgba_exif_be.png", png(1, 1, 6, 8, [b"\x01\x02\x03\x04"],
                                 png_chunk(b"eXIf", exif(8, True)[6:]))),
    ]
    gradient = ["-size", "6x4", "gradient:red-blue"]
    jpeg = convert(gradient, "jpg")
    if jpeg:
        app1 = exif(6)
        seeds["jpeg"] += [
            ("rgb.jpg", jpeg),
            ("exif.jpg", jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + jpeg[2:]),
        ]
        for name, args in [("gray.jpg", gradient + ["-colorspace", "Gray"]),
                           ("cmyk.jpg", gradient + ["-colorspace", "CMYK"]),
                           ("progressive.jpg", gradient + ["-interlace", "Plane"])]:
            data = convert(args, "jpg")
            if data:
                seeds["jpeg"].append((name, data))
    for name, args, ext in [
        ("rgb.gif", gradient, "gif"),
        ("transparent.gif", ["-size", "3x2", "xc:none", "-fill", "red", "-draw", "point 1,1"], "gif"),
        ("rgb24.bmp", gradient + ["-type", "TrueColor"], "bmp"),
        ("palette8.bmp", gradient + ["-type", "Palette"], "bmp"),
        ("rgba32.bmp", ["-size", "2x2", "xc:#ff000080"], "bmp"),
        ("bw.bmp", gradient + ["-monochrome"], "bmp"),
        ("rgb.tif", gradient + ["-compress", "None"], "tif"),
        ("lzw.tif", gradient + ["-compress", "LZW"], "tif"),
        ("gray.tif", gradient + ["-colorspace", "Gray", "-orient", "RightTop"], "tif"),
        ("lossy.webp", gradient, "webp"),
        ("lossless.webp", gradient + ["-define", "webp:lossless=true"], "webp"),
        ("alpha.webp", ["-size", "2x2", "xc:#ff000080"], "webp"),
    ]:
        data = convert(args, ext)
        if data:
            seeds[{"tif": "tiff"}.get(ext, ext)].append((name, data))
    lossy = convert(gradient, "webp")
    if lossy and lossy[12:16] == b"VP8 ":
        # An extended file: VP8X with the EXIF flag, the picture, then EXIF.
        block = exif(3)[6:]
        vp8x = b"VP8X" + struct.pack("<I", 10) + bytes([0x08, 0, 0, 0]) + \
            (5).to_bytes(3, "little") + (3).to_bytes(3, "little")
        body = vp8x + lossy[12:] + b"EXIF" + struct.pack("<I", len(block)) + block
        if len(block) % 2:
            body += b"\x00"
        seeds["webp"].append(("exif.webp", b"RIFF" + struct.pack("<I", len(body) + 4) + b"WEBP" + body))
    return seeds


# --- zip packages ------------------------------------------------------------

def package(parts):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts:
            z.writestr(name, data)
    return buf.getvalue()


DOCX_TYPES = """<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="png" ContentType="image/png"/>
<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>
</Types>"""
ROOT_RELS = """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="%s"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail" Target="docProps/thumbnail.png"/>
</Relationships>"""
DOC_RELS = """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image1.png"/>
<Relationship Id="rId6" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/image2.svg"/>
<Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="http://example.com/" TargetMode="External"/>
</Relationships>"""
DOCUMENT = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"
 xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"
 xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"
 xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"
 xmlns:asvg="http://schemas.microsoft.com/office/drawing/2016/SVG/main">
<w:body>
<w:p><w:r><w:t xml:space="preserve">Dear Ann Smith, </w:t></w:r><w:r><w:t>&amp; &#233;&lt;</w:t></w:r><w:r><w:tab/><w:br/></w:r></w:p>
<w:tbl><w:tr><w:tc><w:p><w:r><w:t>IBAN</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>DE89 3704 0044 0532 0130 00</w:t></w:r></w:p></w:tc></w:tr></w:tbl>
<w:p><w:r><w:drawing><wp:inline><wp:extent cx="914400" cy="457200"/><a:graphic><a:graphicData>
<pic:pic xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:blipFill>
<a:blip r:embed="rId5"><a:extLst><a:ext><asvg:svgBlip r:embed="rId6"/></a:ext></a:extLst></a:blip>
</pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>
<w:sectPr/></w:body></w:document>"""
APP = """<?xml version="1.0" encoding="UTF-8"?><Properties><Pages>3</Pages></Properties>"""

XLSX_TYPES = """<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>
</Types>"""
WORKBOOK = """<?xml version="1.0" encoding="UTF-8"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<workbookPr date1904="0"/><sheets><sheet name="People" sheetId="1" r:id="rId1"/><sheet name="Empty &amp; odd" sheetId="2" r:id="rId2"/></sheets></workbook>"""
WB_RELS = """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/sheet2.xml"/>
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>
<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
</Relationships>"""
SHARED = """<?xml version="1.0" encoding="UTF-8"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="4" uniqueCount="4">
<si><t>Name</t></si><si><t>Born</t></si><si><r><rPr><b/></rPr><t>Ann</t></r><r><t xml:space="preserve"> Smith_x000D_</t></r><rPh><t>an</t></rPh></si><si><t>Email</t></si></sst>"""
STYLES = """<?xml version="1.0" encoding="UTF-8"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="2"><numFmt numFmtId="164" formatCode="yyyy\\-mm\\-dd;@"/><numFmt numFmtId="165" formatCode="#,##0.00 &quot;EUR&quot;;[Red]\\-#,##0.00"/></numFmts>
<cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="164" applyNumberFormat="1"/><xf numFmtId="165"/><xf numFmtId="10"/></cellXfs></styleSheet>"""
SHEET1 = """<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><dimension ref="A1:F3"/><sheetData>
<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>3</v></c></row>
<row r="2"><c r="A2" t="s"><v>2</v></c><c r="B2" s="1"><v>29310.5</v></c><c r="C2" t="inlineStr"><is><t>ann@example.com</t></is></c><c r="D2" s="2"><f>B2*2</f><v>58621</v></c><c r="E2" t="b"><v>1</v></c><c r="F2" t="e"><v>#N/A</v></c></row>
<row r="4"><c r="A4" t="str"><f t="shared" ref="A4:B4" si="0">A2&amp;"x"</f><v>Annx</v></c><c r="B4" s="3"><f t="shared" si="0"/><v>0.25</v></c><c t="n"><v>1E+300</v></c><c r="XFD4"><v>-0</v></c></row>
</sheetData><mergeCells count="1"><mergeCell ref="A1:B1"/></mergeCells></worksheet>"""
SHEET2 = """<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData/></worksheet>"""


def docx_seeds():
    pic = png(1, 1, 2, 8, [b"\x01\x02\x03"])
    yield "letter.docx", package([
        ("[Content_Types].xml", DOCX_TYPES), ("_rels/.rels", ROOT_RELS % "word/document.xml"),
        ("word/document.xml", DOCUMENT), ("word/_rels/document.xml.rels", DOC_RELS),
        ("word/media/image1.png", pic), ("word/media/image2.svg", "<svg/>"),
        ("docProps/app.xml", APP), ("docProps/thumbnail.png", pic)])
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_STORED) as z:
        z.writestr("word/document.xml", "<w:document><w:body><w:p><w:r><w:t>plain</w:t></w:r></w:p>"
                   "</w:body></w:document>")
    yield "plain_stored.docx", buf.getvalue()


def xlsx_seeds():
    yield "people.xlsx", package([
        ("[Content_Types].xml", XLSX_TYPES), ("_rels/.rels", ROOT_RELS % "xl/workbook.xml"),
        ("xl/workbook.xml", WORKBOOK), ("xl/_rels/workbook.xml.rels", WB_RELS),
        ("xl/sharedStrings.xml", SHARED), ("xl/styles.xml", STYLES),
        ("xl/worksheets/sheet1.xml", SHEET1), ("xl/worksheets/sheet2.xml", SHEET2)])
    yield "no_strings.xlsx", package([
        ("_rels/.rels", ROOT_RELS % "xl/workbook.xml"), ("xl/workbook.xml", WORKBOOK),
        ("xl/_rels/workbook.xml.rels", WB_RELS), ("xl/worksheets/sheet1.xml", SHEET1)])


# --- text formats --------------------------------------------------------------

CSV_SEEDS = {
    "semicolon.csv": "\ufeffname;email;born\r\nAnn Smith;ann@example.com;1980-03-31\r\n\"Roe; Jane\";\"say \"\"hi\"\"\";\n",
    "quoted_lines.csv": 'id,note\n1,"two\r\nlines"\n2,"open at the end',
    "pipes.csv": "a|b|c\n1|2|3\n\n4|5\n",
    "people.tsv": "name\tphone\nAnn\t+44 20 7946 0958\nBob\t\"030 1234567\"\n",
}

SQL_SEEDS = {
    "mysql.sql": """-- MySQL dump 10.13  Distrib 8.0.36
/*!40101 SET NAMES utf8mb4 */;
DROP TABLE IF EXISTS `people`;
CREATE TABLE `people` (
  `id` int NOT NULL AUTO_INCREMENT,
  `name` varchar(64) DEFAULT NULL,
  `born` date,
  `note` text COMMENT 'who\\'s who',
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
LOCK TABLES `people` WRITE;
INSERT INTO `people` VALUES (1,'Ann Smith','1980-03-31','a \\"quote\\" and\\nline'),(2,'O''Brien',NULL,0x414243);
INSERT INTO `people` (`id`, `name`) VALUES (3, CONCAT('Jane', ' ', 'Roe'));
UNLOCK TABLES;
""",
    "postgres.sql": """--
-- PostgreSQL database dump
--
SET standard_conforming_strings = on;
CREATE TABLE public.people (
    id integer NOT NULL,
    name character varying(64),
    email text,
    born timestamp with time zone
);
COPY public.people (id, name, email, born) FROM stdin;
1\tAnn Smith\tann@example.com\t1980-03-31 10:00:00+00
2\tTab\\there\t\\N\t\\N
\\.
INSERT INTO public.people VALUES (3, E'Esc\\'aped', 'x''y', $$dollar 'quoted'$$);
COMMENT ON TABLE public.people IS 'Staff list of Bob Jones';
""",
}

MODEL_REPLIES = {
    "full.txt": "Here you go:\n```json\n" + json.dumps({
        "mappings": [{"type": "PERSON", "original": "Ann Smith", "replacement": "Jo Roe",
                      "generator": "person", "kept": False, "risk": 0.9}],
        "entities": [{"id": "e1", "type": "PERSON", "locale": "en-GB", "keep": False,
                      "parts": [{"id": "p1", "role": "given", "original": "Ann"},
                                {"id": "p2", "role": "family", "original": "Smith",
                                 "transform": "upper"}]},
                     {"id": "e2", "type": "DATE", "parts": [{"original": "31/03/1980"}]}],
        "image_redactions": [{"image_id": "p1_img1_Im0", "action": "redact", "reason": "face",
                              "regions": [{"x": 0.1, "y": 0.2, "w": 0.3, "h": 1e9,
                                           "text": "Ann", "type": "PERSON"}],
                              "keep": [{"x": -1, "y": 0, "w": 0, "h": 0}]}],
    }) + "\n```\nDone.",
    "bare.txt": '{"mappings":[{"type":"EMAIL","original":"a@b.c","replacement":"x@y.z","risk":1}]}',
    "wrong_kinds.txt": '{"mappings":{"a":1},"entities":[1,"x",null]}',
}

SSE = {
    "chat.txt": 'data: {"choices":[{"delta":{"content":"Hi"}}]}\n\n: keep-alive\r\n'
                'data:{"choices":[{"delta":{"content":" there"}}]}\r\n\r\nevent: end\ndata: [DONE]\n',
    "no_final_lf.txt": "data: last line",
}

HTTP = {
    "length.txt": "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"ok\":true}",
    "chunked.txt": "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
    "continue.txt": "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nX-A: b\r\n c\r\n\r\n",
    "close.txt": "HTTP/1.0 503 Busy\r\nRetry-After: 1\r\n\r\nuntil the end",
    "redirect.txt": "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/x\r\nContent-Length: 0\r\n\r\n",
}

JSONL = {
    "lines.txt": json.dumps({"id": 1, "text": "Call Ann Smith on +44 20 7946 0958 or ann@example.com"}) + "\n\n" +
                 json.dumps({"id": "b", "text": "IBAN DE89 3704 0044 0532 0130 00, born 31.03.1980"}) + "\r\n" +
                 '{"text": 5}\n',
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "fuzz", "corpus")
    written = 0

    def put(harness, name, data):
        nonlocal written
        folder = os.path.join(out, harness)
        os.makedirs(folder, exist_ok=True)
        if isinstance(data, str):
            data = data.encode("utf-8")
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        written += 1

    for name, data in pdf_text_seeds():
        put("pdf_text", name, data)
        if name == "type0.pdf":
            for variant, changed in qpdf_variants(data):
                put("pdf_text", variant, changed)
    for name, data in pdf_image_seeds():
        put("pdf_image", name, data)
    for codec, files in image_seeds().items():
        for name, data in files:
            put("image_" + codec, name, data)
    for name, data in docx_seeds():
        put("zip_docx", name, data)
    for name, data in xlsx_seeds():
        put("xlsx", name, data)
    for table, harness in [(CSV_SEEDS, "csv"), (SQL_SEEDS, "sql_dump"), (MODEL_REPLIES, "model_reply"),
                           (SSE, "sse"), (HTTP, "http_response"), (JSONL, "detect_jsonl")]:
        for name, data in table.items():
            put(harness, name, data)
    for fixture, harness in [("tests/fixtures/tabular/members.csv", "csv"),
                             ("tests/fixtures/db/old_version.sql", "sql_dump")]:
        with open(os.path.join(ROOT, fixture), "rb") as f:
            put(harness, os.path.basename(fixture), f.read())
    print(f"make_seeds: {written} files under {out}")


if __name__ == "__main__":
    main()
