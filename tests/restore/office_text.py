"""Office fixtures of the restore tests, and their text read independently.

  office_text.py make DIR    writes DIR/letter.docx and DIR/members.xlsx
  office_text.py text PATH   prints the text of a .docx or .xlsx
"""
import sys

import docx
import openpyxl


def make(folder):
    d = docx.Document()
    d.add_paragraph("Dear Anna Berger,")
    p = d.add_paragraph("Your contract with ")
    p.add_run("Karl Hofmann").bold = True
    p.add_run(" starts on Monday; write to anna.berger@example.org.")
    t = d.add_table(rows=1, cols=2)
    t.cell(0, 0).text = "Witness"
    t.cell(0, 1).text = "Karl Hofmann"
    d.save(folder + "/letter.docx")

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Members"
    ws.append(["Name", "E-mail", "Joined"])
    ws.append(["Anna Berger", "anna.berger@example.org", 2019])
    ws.append(["Karl Hofmann", "karl@example.net", 2021])
    ws.append(["Note: Anna Berger chairs", None, None])
    wb.save(folder + "/members.xlsx")


def text(path):
    if path.endswith(".docx"):
        d = docx.Document(path)
        lines = [p.text for p in d.paragraphs]
        for t in d.tables:
            for row in t.rows:
                lines.append("\t".join(c.text for c in row.cells))
        return "\n".join(lines)
    wb = openpyxl.load_workbook(path)
    lines = []
    for ws in wb.worksheets:
        for row in ws.iter_rows(values_only=True):
            lines.append("\t".join("" if v is None else str(v) for v in row))
    return "\n".join(lines)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        sys.stdout.write(text(sys.argv[2]))
