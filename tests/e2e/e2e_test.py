#!/usr/bin/python3
"""The main job end to end: `velisk anonymise` over every sample of
data/samples, each output read back with programs of its own format's world
(poppler and MuPDF for PDF, python-docx, openpyxl, the SQL dump loaded into
MariaDB and PostgreSQL, tesseract for the scan) and opened in LibreOffice.
No value of a sample's gold list (SAMPLE.gold.txt, one value a line) may be
readable in its output.

    e2e_test.py VELISK [unittest options]
"""

import hashlib
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

import docx
import openpyxl

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SAMPLES = os.path.join(ROOT, "data", "samples")
SQL_SERVERS = os.path.join(ROOT, "tests", "support", "sql_servers.sh")
VELISK = ""

# Every sample and the gold list it is checked against.
SAMPLE_FILES = ["letter.txt", "letter.pdf", "letter.docx", "members.csv", "members.xlsx",
                "members.sql", "scan.png"]


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=600, **kw)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def gold(sample):
    stem = sample.split(".")[0]
    with open(os.path.join(SAMPLES, stem + ".gold.txt"), encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip()]


def squeeze(text):
    """Lower case without white space: a value broken over lines or cells by a
    reader, or with its spaces dropped, still counts as readable."""
    return "".join(text.casefold().split())


def readable(values, texts):
    """The gold values some reader's text still shows."""
    hay = [squeeze(t) for t in texts]
    return [v for v in values if any(squeeze(v) in h for h in hay)]


def soffice_convert(path, target, workdir):
    """Converts with LibreOffice in a profile of its own; the converted file's path."""
    outdir = tempfile.mkdtemp(dir=workdir)
    p = run(["soffice", "-env:UserInstallation=file://" + outdir + "/profile", "--headless",
             "--convert-to", target, "--outdir", outdir, path])
    stem = os.path.splitext(os.path.basename(path))[0]
    out = os.path.join(outdir, stem + "." + target.split(":")[0])
    if p.returncode != 0 or not os.path.exists(out):
        raise AssertionError("LibreOffice cannot open %s: %s%s" % (path, p.stdout, p.stderr))
    return out


def read_file(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def pdf_texts(path):
    texts = []
    for argv in (["pdftotext", "-enc", "UTF-8", path, "-"], ["mutool", "draw", "-F", "txt", path]):
        p = run(argv)
        if p.returncode != 0:
            raise AssertionError("%s cannot read %s: %s" % (argv[0], path, p.stderr))
        texts.append(p.stdout)
    return texts


def docx_texts(path, workdir):
    d = docx.Document(path)
    parts = [p.text for p in d.paragraphs]
    for table in d.tables:
        parts += [cell.text for row in table.rows for cell in row.cells]
    for section in d.sections:
        parts += [p.text for p in section.header.paragraphs + section.footer.paragraphs]
    props = d.core_properties
    parts += [props.author or "", props.last_modified_by or "", props.title or ""]
    return ["\n".join(parts)] + pdf_texts(soffice_convert(path, "pdf", workdir))


def xlsx_texts(path, workdir):
    wb = openpyxl.load_workbook(path)
    cells = []
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for c in row:
                if c.value is None:
                    continue
                v = c.value
                cells.append(v.date().isoformat() if hasattr(v, "date") else str(v))
    return ["\n".join(cells), read_file(soffice_convert(path, "csv", workdir))]


def csv_texts(path, workdir):
    return [read_file(path), read_file(soffice_convert(path, "csv", workdir))]


class SqlServers:
    """The private MariaDB and PostgreSQL of tests/support/sql_servers.sh,
    started on first use and stopped at the end of the run."""
    dir = None

    @classmethod
    def start(cls):
        if cls.dir is None:
            cls.dir = tempfile.mkdtemp(prefix="velisk-e2e-sql-")
            p = run(["/bin/bash", SQL_SERVERS, "start", cls.dir])
            if p.returncode != 0:
                raise AssertionError("sql servers: %s (scripts/setup installs mariadb-server "
                                     "and postgresql)" % p.stderr)
        return cls.dir

    @classmethod
    def stop(cls):
        if cls.dir is not None:
            run(["/bin/bash", SQL_SERVERS, "stop", cls.dir])
            cls.dir = None


def sql_texts(path):
    """The dump loaded into each server, then dumped again by the server's own tool."""
    d = SqlServers.start()
    maria = ["mariadb", "--no-defaults", "-S", d + "/my.sock", "-u", "root"]
    pg = ["psql", "-h", d + "/pg", "-U", "postgres", "-X", "-q", "-v", "ON_ERROR_STOP=1"]
    steps = [
        maria + ["-e", "DROP DATABASE IF EXISTS e2e; CREATE DATABASE e2e CHARACTER SET utf8mb4"],
        maria + ["e2e", "-e", "source " + path],
        pg + ["-d", "postgres", "-c", "DROP DATABASE IF EXISTS e2e"],
        pg + ["-d", "postgres", "-c", "CREATE DATABASE e2e ENCODING 'UTF8' TEMPLATE template0"],
        pg + ["-d", "e2e", "-f", path],
    ]
    for argv in steps:
        p = run(argv)
        if p.returncode != 0:
            raise AssertionError("%s: %s" % (" ".join(argv[-2:]), p.stderr))
    dumps = [["mysqldump", "--no-defaults", "-S", d + "/my.sock", "-u", "root",
              "--skip-extended-insert", "e2e"],
             ["pg_dump", "-h", d + "/pg", "-U", "postgres", "--inserts", "e2e"]]
    texts = []
    for argv in dumps:
        p = run(argv)
        if p.returncode != 0:
            raise AssertionError("%s: %s" % (argv[0], p.stderr))
        texts.append(p.stdout)
    return texts


def png_texts(path):
    p = run(["tesseract", path, "-"])
    if p.returncode != 0:
        raise AssertionError("tesseract cannot read %s: %s" % (path, p.stderr))
    return [p.stdout]


def output_texts(path, workdir):
    ext = os.path.splitext(path)[1]
    if ext == ".pdf":
        return pdf_texts(path)
    if ext == ".docx":
        return docx_texts(path, workdir)
    if ext == ".xlsx":
        return xlsx_texts(path, workdir)
    if ext == ".csv":
        return csv_texts(path, workdir)
    if ext == ".sql":
        return sql_texts(path)
    if ext == ".png":
        return png_texts(path)
    return [read_file(path)]


def anonymise(args, config):
    env = dict(os.environ, XDG_CONFIG_HOME=config)
    return subprocess.run([VELISK, "anonymise"] + args, capture_output=True, text=True,
                          timeout=900, env=env)


class SamplesTest(unittest.TestCase):
    """One job over all samples; each output is then checked on its own."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="velisk-e2e-")
        cls.config = os.path.join(cls.tmp, "config")
        cls.out = os.path.join(cls.tmp, "out")
        cls.inputs = [os.path.join(SAMPLES, s) for s in SAMPLE_FILES]
        cls.before = {p: sha256(p) for p in cls.inputs}
        cls.proc = anonymise(["--json", "--out", cls.out] + cls.inputs, cls.config)
        try:
            cls.summary = json.loads(cls.proc.stdout)
        except ValueError:
            cls.summary = None
        cls.results = {os.path.basename(f["input"]): f
                       for f in (cls.summary or {}).get("files", [])}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_summary(self):
        self.assertIsNotNone(self.summary, "stdout is not one JSON object:\n%s\n%s" %
                             (self.proc.stdout, self.proc.stderr))
        self.assertEqual(sorted(self.results), sorted(SAMPLE_FILES))
        failed = {k: (r["error"], r["leaks"]) for k, r in self.results.items()
                  if r["error"] or r["leaks"]}
        self.assertEqual(failed, {})
        self.assertEqual(self.summary["ok"], len(SAMPLE_FILES))
        self.assertEqual(self.summary["failed"], 0)
        self.assertEqual(self.proc.returncode, 0, self.proc.stderr)

    def test_originals_unchanged(self):
        self.assertEqual({p: sha256(p) for p in self.inputs}, self.before)

    def test_documents_stored(self):
        db = os.path.join(self.config, "Velisk", "velisk.db")
        self.assertTrue(os.path.exists(db), db)
        con = sqlite3.connect("file:%s?mode=ro" % db, uri=True)
        try:
            self.assertEqual(con.execute("PRAGMA integrity_check").fetchone()[0], "ok")
            ids = {row[0] for row in con.execute("SELECT id FROM documents")}
        finally:
            con.close()
        for name, r in self.results.items():
            with self.subTest(sample=name):
                self.assertIn(r["document_id"], ids)

    def test_restore_round_trip_letter(self):
        self.restore_round_trip([n for n in SAMPLE_FILES if n.startswith("letter.")], "letter")

    # Known fault: the member list is taken for Brazilian Portuguese, whose
    # short surname list gives two members the same fake, so the stored
    # pairs are ambiguous and the restore refuses them.
    @unittest.expectedFailure
    def test_restore_round_trip_tables(self):
        self.restore_round_trip([n for n in SAMPLE_FILES if n.startswith("members.")], "members")

    def restore_round_trip(self, names, tag):
        # A scan's covered pixels cannot come back; every other output can.
        # Synthetic values: a table's numbered placeholders count per column,
        # so two columns share "[NAME_1]" and cannot be told apart again.
        p = anonymise(["--mode", "synthetic", "--json", "--out",
                       os.path.join(self.tmp, "synthetic-" + tag)]
                      + [os.path.join(SAMPLES, n) for n in names], self.config)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        made = {os.path.basename(f["input"]): f["output"] for f in json.loads(p.stdout)["files"]}
        outputs = [made[n] for n in names]
        restored = os.path.join(self.tmp, "restored-" + tag)
        env = dict(os.environ, XDG_CONFIG_HOME=self.config)
        p = subprocess.run([VELISK, "restore", "--exact", "--json", "--out", restored] + outputs,
                           capture_output=True, text=True, timeout=900, env=env)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        summary = json.loads(p.stdout)
        self.assertEqual((summary["ok"], summary["failed"]), (len(names), 0))
        back = {f["input"]: f["output"] for f in summary["files"]}
        for name, out in zip(names, outputs):
            with self.subTest(sample=name):
                path = back[out]
                self.assertTrue(path.startswith(restored + os.sep), path)
                if name.endswith(".txt"):
                    with open(path, "rb") as a, open(os.path.join(SAMPLES, name), "rb") as b:
                        self.assertEqual(a.read(), b.read())
                texts = output_texts(path, self.tmp)
                self.assertEqual(readable(gold(name), texts), gold(name))

    def check_sample(self, name):
        r = self.results.get(name)
        self.assertIsNotNone(r, "no result for " + name)
        self.assertEqual(r["error"], "")
        out = r["output"]
        self.assertTrue(out.startswith(self.out + os.sep), out)
        self.assertEqual(os.path.splitext(out)[1], os.path.splitext(name)[1])
        texts = output_texts(out, self.tmp)
        self.assertTrue(any(t.strip() for t in texts), "%s reads as empty" % out)
        self.assertEqual(readable(gold(name), texts), [], "readable in " + out)


# Known faults of the job, by sample: the test of such a sample is expected
# to fail, and fails the run once it passes (then drop its line).
KNOWN_FAULTS = {
}

# One test per sample: test_letter_txt, test_members_xlsx, ...
for _name in SAMPLE_FILES:
    def _test(self, name=_name):
        self.check_sample(name)
    if _name in KNOWN_FAULTS:
        _test = unittest.expectedFailure(_test)
    setattr(SamplesTest, "test_" + _name.replace(".", "_"), _test)


class ReadersTest(unittest.TestCase):
    """The readers see every gold value in the originals, so that their
    silence about an output means something."""

    def test_gold_readable_in_originals(self):
        tmp = tempfile.mkdtemp(prefix="velisk-e2e-readers-")
        try:
            for name in SAMPLE_FILES:
                with self.subTest(sample=name):
                    texts = output_texts(os.path.join(SAMPLES, name), tmp)
                    self.assertEqual(readable(gold(name), texts), gold(name))
        finally:
            shutil.rmtree(tmp, ignore_errors=True)


class BadInputTest(unittest.TestCase):
    """Bad inputs fail with a clear message, write nothing and change nothing."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="velisk-e2e-bad-")
        self.config = os.path.join(self.tmp, "config")
        self.out = os.path.join(self.tmp, "out")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def write(self, name, data):
        path = os.path.join(self.tmp, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(data)
        return path

    def outputs(self):
        if not os.path.isdir(self.out):
            return []
        return sorted(os.listdir(self.out))

    def test_file_errors(self):
        letter = self.write("letter.txt", "Write to daniel.hartley@example.com.\n")
        blocker = self.write("blocker", "a file where a folder should be\n")
        cases = [
            # name, input, --out, expected error start
            ("missing file", os.path.join(self.tmp, "absent.txt"), self.out, "stat input: "),
            ("empty text", self.write("x.txt", ""), self.out, "no text extracted from x.txt"),
            ("unknown extension", self.write("notes.xyz", "Call Susan Price on +44 20 7946 0958.\n"),
             self.out, "no rewriter for .xyz"),
            ("uncreatable output folder", letter, os.path.join(blocker, "out"), "mkdir output: "),
        ]
        for name, path, out, want in cases:
            with self.subTest(case=name):
                before = sha256(path) if os.path.exists(path) else None
                p = anonymise(["--json", "--out", out, path], self.config)
                self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
                summary = json.loads(p.stdout)
                self.assertEqual((summary["ok"], summary["failed"]), (0, 1))
                f = summary["files"][0]
                self.assertTrue(f["error"].startswith(want), f["error"])
                self.assertEqual(f["output"], "")
                self.assertEqual(self.outputs(), [])
                if before is not None:
                    self.assertEqual(sha256(path), before)

    def test_one_bad_file_fails_the_run(self):
        good = self.write("letter.txt", "Write to daniel.hartley@example.com.\n")
        p = anonymise(["--json", "--out", self.out, good, os.path.join(self.tmp, "absent.txt")],
                      self.config)
        self.assertEqual(p.returncode, 1, p.stderr)
        summary = json.loads(p.stdout)
        self.assertEqual((summary["ok"], summary["failed"]), (1, 1))
        self.assertEqual(len(self.outputs()), 1)

    def test_invalid_mode_is_a_usage_error(self):
        letter = self.write("letter.txt", "Write to daniel.hartley@example.com.\n")
        p = anonymise(["--mode", "Redaction", "--out", self.out, letter], self.config)
        self.assertEqual(p.returncode, 2, p.stdout + p.stderr)
        self.assertIn("Redaction", p.stderr)
        self.assertEqual(self.outputs(), [])


def tearDownModule():
    SqlServers.stop()


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    VELISK = os.path.abspath(sys.argv.pop(1))
    unittest.main()
