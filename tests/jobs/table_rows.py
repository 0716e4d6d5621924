"""Reads a table back with Python's own readers, or writes one as XLSX.

    table_rows.py read FILE         # the first sheet's rows as a JSON list of lists of text
    table_rows.py xlsx CSV OUT      # the CSV's rows written to the workbook OUT
"""
import csv
import json
import sys


def read(path):
    if path.endswith(".xlsx"):
        import openpyxl
        ws = openpyxl.load_workbook(path).worksheets[0]
        return [["" if v is None else str(v) for v in row] for row in ws.iter_rows(values_only=True)]
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))


def main():
    if sys.argv[1] == "read":
        json.dump(read(sys.argv[2]), sys.stdout, ensure_ascii=False)
    elif sys.argv[1] == "xlsx":
        import openpyxl
        wb = openpyxl.Workbook()
        ws = wb.active
        ws.title = "Members"
        for row in read(sys.argv[2]):
            ws.append(row)
        wb.save(sys.argv[3])


main()
