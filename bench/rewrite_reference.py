#!/usr/bin/env python3
"""Inputs and reference rewrites for bench/rewrite_bench.cpp.

  rewrite_reference.py make csv|sql|docx|xlsx PATH SIZE
      csv: SIZE rows; sql and docx: SIZE MiB (of the dump, of document.xml);
      xlsx: SIZE cells in rows of 20.
  rewrite_reference.py run csv|sql|docx|xlsx SRC DST PAIRS_JSON
      The same rewrite with Python's own tools, printing
      {"seconds": ..., "max_rss_kib": ...}:
      csv   the csv module reads and writes, every cell replaced;
      sql   one regular expression over the dump's bytes;
      docx  zipfile copies the package, one regular expression over
            word/document.xml;
      xlsx  openpyxl reads in read-only mode and writes in write-only mode.
"""
import csv
import json
import re
import resource
import sys
import time
import zipfile

NAMES = ["Ana Ruiz", "Bo Li", "Carla Nunes", "Dev Patel"]
CITIES = ["Lund", "Oslo", "Porto"]


def make_csv(path, rows):
    with open(path, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\r\n")
        w.writerow(["id", "name", "email", "city", "note"])
        for i in range(rows):
            name = NAMES[i % len(NAMES)]
            w.writerow([i, name, "p%d@example.org" % i, CITIES[i % len(CITIES)],
                        'met %s, said "hi"\nthen left' % name])


def make_sql(path, mib):
    limit = mib << 20
    with open(path, "w") as f:
        f.write("-- MySQL dump 10.13\n/*!40101 SET NAMES utf8mb4 */;\n"
                "CREATE TABLE `people` (`id` int NOT NULL, `name` varchar(100), "
                "`city` varchar(50), `amount` decimal(10,2), `note` text);\n")
        written, i = 0, 0
        while written < limit:
            rows = []
            for _ in range(500):
                name = NAMES[i % len(NAMES)]
                rows.append("(%d,'%s','%s',%d.25,'wrote to %s\\non %d')"
                            % (i, name, CITIES[i % len(CITIES)], i % 100000, name, i))
                i += 1
            stmt = "INSERT INTO `people` VALUES " + ",".join(rows) + ";\n"
            f.write(stmt)
            written += len(stmt)


DOCX_TYPES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/word/document.xml" ContentType="application/'
    'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
DOCX_RELS = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
    'relationships/officeDocument" Target="word/document.xml"/></Relationships>')


def make_docx(path, mib):
    limit = mib << 20
    parts = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
             '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
             '<w:body>']
    size, i = 0, 0
    while size < limit:
        first, last = NAMES[i % len(NAMES)].split(" ")
        # The name split over two runs, as editors leave it.
        p = ('<w:p><w:r><w:t xml:space="preserve">Entry %d by %s </w:t></w:r>'
             '<w:r><w:rPr><w:b/></w:rPr><w:t>%s</w:t></w:r>'
             '<w:r><w:t xml:space="preserve"> in %s.</w:t></w:r></w:p>'
             % (i, first, last, CITIES[i % len(CITIES)]))
        parts.append(p)
        size += len(p)
        i += 1
    parts.append("<w:sectPr/></w:body></w:document>")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", DOCX_TYPES)
        z.writestr("_rels/.rels", DOCX_RELS)
        z.writestr("word/document.xml", "".join(parts))


def make_xlsx(path, cells):
    import openpyxl
    cols = 20
    wb = openpyxl.Workbook(write_only=True)
    ws = wb.create_sheet("Data")
    ws.append(["col%d" % c for c in range(cols)])
    for r in range(cells // cols):
        ws.append([NAMES[(r + c) % len(NAMES)] if c % 2 else r * cols + c for c in range(cols)])
    wb.save(path)


def replacer(pairs):
    table = dict(pairs)
    pattern = re.compile("|".join(re.escape(o) for o in sorted(table, key=len, reverse=True)))
    return lambda s: pattern.sub(lambda m: table[m.group(0)], s)


def run_csv(src, dst, sub):
    with open(src, newline="") as i, open(dst, "w", newline="") as o:
        w = csv.writer(o, lineterminator="\r\n")
        for row in csv.reader(i):
            w.writerow([sub(c) for c in row])


def run_sql(src, dst, sub):
    with open(src, encoding="utf-8", errors="surrogateescape") as f:
        data = f.read()
    with open(dst, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write(sub(data))


def run_docx(src, dst, sub):
    with zipfile.ZipFile(src) as i, zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as o:
        for info in i.infolist():
            data = i.read(info)
            if info.filename == "word/document.xml":
                data = sub(data.decode("utf-8")).encode("utf-8")
            o.writestr(info, data)


def run_xlsx(src, dst, sub):
    import openpyxl
    wb = openpyxl.load_workbook(src, read_only=True)
    out = openpyxl.Workbook(write_only=True)
    for ws in wb.worksheets:
        ows = out.create_sheet(ws.title)
        for row in ws.iter_rows(values_only=True):
            ows.append([sub(v) if isinstance(v, str) else v for v in row])
    wb.close()
    out.save(dst)


def main():
    cmd, kind = sys.argv[1], sys.argv[2]
    if cmd == "make":
        {"csv": make_csv, "sql": make_sql, "docx": make_docx, "xlsx": make_xlsx}[kind](
            sys.argv[3], int(sys.argv[4]))
        return
    src, dst, pairs = sys.argv[3], sys.argv[4], json.loads(sys.argv[5])
    sub = replacer(pairs)
    start = time.perf_counter()
    {"csv": run_csv, "sql": run_sql, "docx": run_docx, "xlsx": run_xlsx}[kind](src, dst, sub)
    print(json.dumps({"seconds": time.perf_counter() - start,
                      "max_rss_kib": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}))


if __name__ == "__main__":
    main()
