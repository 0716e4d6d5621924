"""Office fixtures of the restore tests, and their text read independently.

  office_text.py make DIR    writes DIR/letter.docx and DIR/members.xlsx
  office_text.py text PATH   prints the text of a .docx or .xlsx (a document's
                             headers and footers; a workbook's sheet names,
                             headers and comments with their authors)
"""
import sys

import docx
import openpyxl
from openpyxl.comments import Comment


def make(folder):
    d = docx.Document()
    d.add_paragraph("Dear Anna Berger,")
    p = d.add_paragraph("Your contract with ")
    p.add_run("Karl Hofmann").bold = True
    p.add_run(" starts on Monday; write to anna.berger@example.org.")
    t = d.add_table(rows=1, cols=2)
    t.cell(0, 0).text = "Witness"
    t.cell(0, 1).text = "Karl Hofmann"
    d.sections[0].header.paragraphs[0].text = "Copy for Anna Berger"
    d.sections[0].footer.paragraphs[0].text = "Questions: karl@example.net"
    d.save(folder + "/letter.docx")

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Members"
    ws.append(["Name", "E-mail", "Joined"])
    ws.append(["Anna Berger", "anna.berger@example.org", 2019])
    ws.append(["Karl Hofmann", "karl@example.net", 2021])
    ws.append(["Note: Anna Berger chairs", None, None])
    ws["C2"].comment = Comment("ask Anna Berger first", "Karl Hofmann")
    ws.oddHeader.center.text = "Kept by Karl Hofmann"
    wb.create_sheet("Karl Hofmann")["A1"] = "private"
    wb.save(folder + "/members.xlsx")


def text(path):
    if path.endswith(".docx"):
        d = docx.Document(path)
        lines = [p.text for p in d.paragraphs]
        for t in d.tables:
            for row in t.rows:
                lines.append("\t".join(c.text for c in row.cells))
        for s in d.sections:
            lines += [p.text for p in s.header.paragraphs + s.footer.paragraphs]
        return "\n".join(lines)
    wb = openpyxl.load_workbook(path)
    lines = []
    for ws in wb.worksheets:
        lines.append("[%s] %s" % (ws.title, ws.oddHeader.center.text or ""))
        for row in ws.iter_rows():
            lines.append("\t".join("" if c.value is None else str(c.value) for c in row))
            lines += ["%s: %s (%s)" % (c.coordinate, c.comment.text, c.comment.author)
                      for c in row if c.comment]
    return "\n".join(lines)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        sys.stdout.write(text(sys.argv[2]))
