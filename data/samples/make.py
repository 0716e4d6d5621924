#!/usr/bin/python3
"""Makes the sample documents beside this script from letter.txt and the
member list below, with the programs a user's files come from: python-docx
and openpyxl for the Office files, LibreOffice for the PDF, ImageMagick for
the scanned page. Every person, address and number in them is made up.

    data/samples/make.py          # rewrites the samples in place

The gold lists beside the samples (letter.gold.txt for letter.*, and so on)
are written by hand: one personal value a line that the default job must
leave unreadable in its output (tests/e2e checks them).

Needs python3-docx, python3-openpyxl, libreoffice-writer-nogui, imagemagick
and fonts-dejavu-core (scripts/setup installs them).
"""

import csv
import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

import docx
import openpyxl

HERE = os.path.dirname(os.path.abspath(__file__))

# A club's member list: the same rows go to members.csv, members.xlsx and
# the members table of members.sql.
HEADER = ["member_no", "first_name", "last_name", "email", "phone", "street",
          "postcode", "city", "iban", "date_of_birth"]
MEMBERS = [
    ["M-1001", "Eleanor", "Whitcombe", "eleanor.whitcombe@example.org", "+44 20 7946 0101",
     "4 Orchard Row", "OX2 6GG", "Oxford", "GB29 NWBK 6016 1331 9268 19", "1978-04-12"],
    ["M-1002", "Rupert", "Ashdown", "rupert.ashdown@example.org", "+44 20 7946 0102",
     "17 Mill Lane", "CB1 2AB", "Cambridge", "GB94 BARC 1020 1530 0934 59", "1985-11-03"],
    ["M-1003", "Priya", "Kendrick", "priya.kendrick@example.net", "+44 20 7946 0103",
     "88 Harbour Road", "BS8 4RT", "Bristol", "GB33 BUKB 2020 1555 5555 55", "1990-02-27"],
    ["M-1004", "Tobias", "Fairweather", "tobias.fairweather@example.com", "+44 20 7946 0104",
     "2 Quarry Close", "LS6 3QA", "Leeds", "GB82 WEST 1234 5698 7654 32", "1969-08-19"],
    ["M-1005", "Imogen", "Blackwood", "imogen.blackwood@example.org", "+44 20 7946 0105",
     "51 Station Street", "YO1 7HH", "York", "DE89 3704 0044 0532 0130 00", "2001-06-30"],
    ["M-1006", "Callum", "Pennington", "callum.pennington@example.net", "+44 20 7946 0106",
     "9 Castle Walk", "EH1 2NG", "Edinburgh", "FR14 2004 1010 0505 0001 3M02 606", "1974-12-05"],
]

# Orders in the dump: a free-text note that names the member.
ORDERS = [
    [1, 1, "2026-03-12", "Deliver to Eleanor Whitcombe, ring twice"],
    [2, 3, "2026-03-14", "Invoice to priya.kendrick@example.net"],
    [3, 4, "2026-04-02", "Call Tobias Fairweather on +44 20 7946 0104 before noon"],
]

# The scanned page: a short note, one line per row of the page.
SCAN_LINES = [
    "Patient referral",
    "Name: Margaret Ellison",
    "Address: 14 Church Lane, Leeds LS6 2AB",
    "Phone: +44 113 496 0721",
    "Email: margaret.ellison@example.org",
    "Seen by Dr. Oliver Brandt on 03/02/2026",
]

FIXED_TIME = datetime.datetime(2026, 1, 5, 9, 0, 0)


def letter_paragraphs():
    with open(os.path.join(HERE, "letter.txt"), encoding="utf-8") as f:
        text = f.read()
    # A blank line ends a paragraph; the lines inside one become line breaks.
    return [p.split("\n") for p in text.strip("\n").split("\n\n")]


def make_docx(path):
    d = docx.Document()
    d.core_properties.author = "Velisk samples"
    d.core_properties.created = FIXED_TIME
    d.core_properties.modified = FIXED_TIME
    d.core_properties.last_modified_by = "Velisk samples"
    for lines in letter_paragraphs():
        run = d.add_paragraph().add_run(lines[0])
        for line in lines[1:]:
            run.add_break()
            run.add_text(line)
    d.save(path)
    stamp_zip(path)


def stamp_zip(path):
    """Rewrites a zip with fixed entry times, so that a rerun gives the same bytes."""
    tmp = path + ".tmp"
    with zipfile.ZipFile(path) as src, zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED) as dst:
        for info in src.infolist():
            out = zipfile.ZipInfo(info.filename, FIXED_TIME.timetuple()[:6])
            out.compress_type = zipfile.ZIP_DEFLATED
            out.external_attr = info.external_attr
            dst.writestr(out, src.read(info.filename))
    os.replace(tmp, path)


def make_pdf(docx_path, pdf_path):
    """Converts the DOCX with LibreOffice, in a profile of its own."""
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(
            ["soffice", "-env:UserInstallation=file://" + tmp + "/profile", "--headless",
             "--convert-to", "pdf", "--outdir", tmp, docx_path],
            check=True, stdout=subprocess.DEVNULL)
        shutil.move(os.path.join(tmp, os.path.basename(docx_path)[:-5] + ".pdf"), pdf_path)


def make_csv(path):
    with open(path, "w", encoding="utf-8", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(HEADER)
        w.writerows(MEMBERS)


def make_xlsx(path):
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Members"
    ws.append(HEADER)
    for row in MEMBERS:
        ws.append(row[:-1] + [datetime.date.fromisoformat(row[-1])])
        ws.cell(ws.max_row, len(HEADER)).number_format = "yyyy-mm-dd"
    for col, width in zip("ABCDEFGHIJ", [10, 12, 14, 32, 18, 18, 10, 12, 34, 14]):
        ws.column_dimensions[col].width = width
    wb.properties.creator = "Velisk samples"
    wb.properties.created = FIXED_TIME
    wb.properties.modified = FIXED_TIME
    wb.save(path)
    stamp_zip(path)


def sql_text(v):
    return "'" + str(v).replace("'", "''") + "'"


def make_sql(path):
    """A plain dump both MariaDB and PostgreSQL load as it is."""
    out = ["-- Club shop database: members and their orders.", ""]
    out.append("CREATE TABLE members (\n  id INTEGER PRIMARY KEY,\n" +
               ",\n".join("  %s VARCHAR(64)" % c for c in HEADER[:-1]) +
               ",\n  date_of_birth DATE\n);")
    out.append("")
    rows = [("  (%d, " % (i + 1)) + ", ".join(sql_text(v) for v in m) + ")"
            for i, m in enumerate(MEMBERS)]
    out.append("INSERT INTO members (id, %s) VALUES\n%s;" % (", ".join(HEADER), ",\n".join(rows)))
    out.append("")
    out.append("CREATE TABLE orders (\n  id INTEGER PRIMARY KEY,\n  member_id INTEGER NOT NULL,\n"
               "  ordered DATE NOT NULL,\n  note VARCHAR(200)\n);")
    out.append("")
    rows = ["  (%d, %d, %s, %s)" % (o[0], o[1], sql_text(o[2]), sql_text(o[3])) for o in ORDERS]
    out.append("INSERT INTO orders (id, member_id, ordered, note) VALUES\n%s;" % ",\n".join(rows))
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


def make_scan(path):
    """A page as a flatbed scanner gives it: grey, slightly soft, off-white paper."""
    args = ["convert", "-size", "1240x900", "xc:#f3f1ea", "-font", "DejaVu-Sans",
            "-pointsize", "40", "-fill", "#1c1c1c"]
    for i, line in enumerate(SCAN_LINES):
        args += ["-annotate", "+100+%d" % (140 + i * 110), line]
    args += ["-blur", "0x0.6", "-colorspace", "Gray", "-depth", "8", "-strip",
             "-define", "png:exclude-chunks=date,time", path]
    subprocess.run(args, check=True)


def main():
    make_docx(os.path.join(HERE, "letter.docx"))
    make_pdf(os.path.join(HERE, "letter.docx"), os.path.join(HERE, "letter.pdf"))
    make_csv(os.path.join(HERE, "members.csv"))
    make_xlsx(os.path.join(HERE, "members.xlsx"))
    make_sql(os.path.join(HERE, "members.sql"))
    make_scan(os.path.join(HERE, "scan.png"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
