"""Person-name figures of the named-entity model and of the whole detector.

    python3 tools/ner/evaluate.py --velisk build/src/app/velisk \
        --sidecar build/src/ner/velisk-ner --model data/ner [--per-file 300]

On the development slice of every named-entity file (every tenth sentence,
the slice train.py never trains on; sentences joined with blanks): person
precision, recall and F1 per language of the model alone (velisk-ner) and of
the whole detector (velisk detect --jsonl, NAME findings), exact spans, and
the share of person spans the detector fully covers. Standard library only."""

import argparse
import json
import os
import subprocess
import sys
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import conll  # noqa: E402


def slice_docs(nerdata, per_file):
    docs = []
    for name in sorted(os.listdir(nerdata)):
        if not name.endswith(".tsv"):
            continue
        lang = name.split("-")[0]
        sents = conll.read_conll(os.path.join(nerdata, name))
        held = [s for i, s in enumerate(sents) if i % 10 == 9][:per_file]
        for k, (words, tags) in enumerate(held):
            text, spans, pos, start = "", [], 0, None
            for w, t in zip(words, tags):
                b = len((text + (" " if text else "")).encode("utf-8"))
                text += (" " if text else "") + w
                e = len(text.encode("utf-8"))
                if start is not None and t != "I-PER":
                    spans.append((start, pos))
                    start = None
                if t == "B-PER" or (t == "I-PER" and start is None):
                    start = b
                pos = e
            if start is not None:
                spans.append((start, pos))
            docs.append({"id": "%s-%d" % (name, k), "lang": lang, "text": text, "per": spans})
    return docs


def sidecar_spans(sidecar, model, docs):
    p = subprocess.Popen([sidecar, "--model-dir", model, "--port", "0", "--threshold", "0.35"],
                         stdout=subprocess.PIPE, stdin=subprocess.PIPE, text=True)
    line = p.stdout.readline()
    port = int(line.split("port=")[1])
    out = {}
    try:
        for i in range(0, len(docs), 64):
            part = docs[i:i + 64]
            body = json.dumps({"texts": [d["text"] for d in part], "labels": ["person"],
                               "threshold": 0.35}).encode("utf-8")
            req = urllib.request.Request("http://127.0.0.1:%d/detect" % port, body,
                                         {"Content-Type": "application/json"})
            res = json.load(urllib.request.urlopen(req, timeout=600))["results"]
            for d, spans in zip(part, res):
                out[d["id"]] = [(s["start"], s["end"]) for s in spans]
    finally:
        p.kill()
    return out


def detector_spans(velisk, model, docs):
    lines = "".join(json.dumps({"id": d["id"], "text": d["text"]}, ensure_ascii=False) + "\n"
                    for d in docs)
    res = subprocess.run([velisk, "detect", "--jsonl", "--model", model], input=lines,
                         capture_output=True, text=True, check=True)
    out = {}
    for line in res.stdout.splitlines():
        j = json.loads(line)
        out[j["id"]] = [(f["start"], f["end"]) for f in j["findings"] if f["type"] == "NAME"]
    return out


def figures(docs, found):
    by = {}
    for d in docs:
        g, p = set(d["per"]), set(found.get(d["id"], []))
        f = by.setdefault(d["lang"], [0, 0, 0, 0, 0])
        f[0] += len(g & p)
        f[1] += len(p - g)
        f[2] += len(g - p)
        f[3] += sum(1 for a, b in g if any(s <= a and b <= e for s, e in p))
        f[4] += len(g)
    rows = []
    for lang, (tp, fp, fn, covered, total) in sorted(by.items()):
        prec, rec = tp / max(tp + fp, 1), tp / max(tp + fn, 1)
        rows.append((lang, prec, rec, 2 * prec * rec / max(prec + rec, 1e-9), covered / max(total, 1), total))
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--velisk", required=True)
    ap.add_argument("--sidecar", required=True)
    ap.add_argument("--model", required=True)
    ap.add_argument("--nerdata", default="/work/shared/nerdata")
    ap.add_argument("--per-file", type=int, default=300)
    args = ap.parse_args()
    docs = slice_docs(args.nerdata, args.per_file)
    runs = [("model alone", sidecar_spans(args.sidecar, args.model, docs)),
            ("detector instant-v1", detector_spans(args.velisk, "instant-v1", docs)),
            ("detector lite-v1", detector_spans(args.velisk, "lite-v1", docs))]
    for name, found in runs:
        print(name)
        print("  lang     P      R      F1     full-cover  persons")
        for lang, p, r, f1, cover, n in figures(docs, found):
            print("  %-6s %.3f  %.3f  %.3f  %.3f       %d" % (lang, p, r, f1, cover, n))


if __name__ == "__main__":
    main()
