#!/usr/bin/env python3
"""Guards the detector's quality on the evaluation corpus: runs a detector
over the corpus and fails when a figure falls below its floor in FLOORS.

    guard.py FLOORS.json CORPUS.jsonl... -- DETECTOR [ARGS...]

The detector reads {"id","text"} lines on standard input and writes
{"id","findings":[{"start","end","type"}]} lines (`velisk detect --jsonl -`).
The first corpus path that exists is used. With none, the guard is skipped
(exit 77) unless the corpus is expected: under CI=true, with
VELISK_EVAL=required, or when the folder of a given path exists. Then it
fails.

Figures, in per cent, as the corpus scorer defines them:
  NAME exact precision and recall  (start, end) of a NAME finding equal to
                                   a gold NAME span
  NAME exact and overlap recall    per language too; overlap: gold NAME
                                   spans touched by a NAME finding
  full cover per type              gold spans covered byte for byte by the
                                   union of all findings
  over-redaction                   non-personal bytes covered (a ceiling)
Every type with gold spans that the detector reports needs a full-cover floor.
"""
import collections
import json
import os
import subprocess
import sys


def load_corpus(paths):
    corpus = next((c for c in paths if os.path.exists(c)), None)
    if corpus is not None:
        return [json.loads(l) for l in open(corpus, encoding='utf-8') if l.strip()], corpus
    expected = (os.environ.get('CI') == 'true' or os.environ.get('VELISK_EVAL') == 'required' or
                any(os.path.isdir(os.path.dirname(c)) for c in paths))
    print(f'{"FAIL" if expected else "skipped"}: no corpus at {", ".join(paths)}')
    sys.exit(1 if expected else 77)


def detect(command, docs):
    stdin = ''.join(json.dumps({'id': d['id'], 'text': d['text']}, ensure_ascii=False) + '\n' for d in docs)
    out = subprocess.run(command, input=stdin.encode(), stdout=subprocess.PIPE, check=True).stdout.decode()
    pred = collections.defaultdict(list)
    for line in out.splitlines():
        if line.strip():
            p = json.loads(line)
            pred[p['id']] += [(f['start'], f['end'], f['type']) for f in p['findings']]
    return pred


def figures(docs, pred):
    name = collections.defaultdict(lambda: [0, 0, 0, 0])  # gold, predicted, exact hits, overlapped gold
    cover = collections.defaultdict(lambda: [0, 0])  # gold, fully covered
    reported = set()
    non_pii = over = 0
    for d in docs:
        n = len(d['text'].encode('utf-8'))
        found = [(s, e, t) for s, e, t in pred.get(d['id'], []) if 0 <= s < e <= n]
        reported |= {t for _, _, t in found}
        covered, personal = bytearray(n), bytearray(n)
        for s, e, _ in found:
            covered[s:e] = b'\x01' * (e - s)
        for sp in d['spans']:
            personal[sp['start']:sp['end']] = b'\x01' * (sp['end'] - sp['start'])
            c = cover[sp['type']]
            c[0] += 1
            c[1] += covered[sp['start']:sp['end']].count(1) == sp['end'] - sp['start']
        non_pii += n - personal.count(1)
        over += sum(1 for i in range(n) if covered[i] and not personal[i])
        gold = {(sp['start'], sp['end']) for sp in d['spans'] if sp['type'] == 'NAME'}
        got = {(s, e) for s, e, t in found if t == 'NAME'}
        for key in (d['lang'], 'all'):
            st = name[key]
            st[0] += len(gold)
            st[1] += len(got)
            st[2] += len(gold & got)
            st[3] += sum(1 for g in gold if any(s < g[1] and g[0] < e for s, e in got))
    pct = lambda a, b: 100 * a / b if b else 0.0
    per_lang = {k: {'exact_recall': pct(v[2], v[0]), 'overlap_recall': pct(v[3], v[0])} for k, v in name.items()}
    g, p, hit, _ = name['all']
    return {
        'NAME': {'exact_precision': pct(hit, p), **per_lang.pop('all')},
        'NAME_by_language': per_lang,
        'full_cover': {t: pct(c[1], c[0]) for t, c in cover.items()},
        'reported': sorted(reported & set(cover)),
        'over_redaction': pct(over, non_pii),
    }


def check(fig, floors):
    failures = []

    def floor(label, got, want):
        ok = got >= want
        print(f'{label:32} {got:6.1f}  floor {want:5.1f}{"" if ok else "  FAIL"}')
        if not ok:
            failures.append(label)

    for key, want in floors['NAME'].items():
        floor(f'NAME {key.replace("_", " ")}', fig['NAME'][key], want)
    for lang, fl in sorted(floors['NAME_by_language'].items()):
        for key, want in fl.items():
            floor(f'NAME {key.replace("_", " ")} {lang}', fig['NAME_by_language'].get(lang, {}).get(key, 0.0), want)
    for t in fig['reported']:
        if t not in floors['full_cover']:
            print(f'full cover {t}: reported but has no floor  FAIL')
            failures.append(f'full cover {t}')
    for t, want in floors['full_cover'].items():
        floor(f'full cover {t}', fig['full_cover'].get(t, 0.0), want)
    ceiling = floors['over_redaction_max']
    ok = fig['over_redaction'] <= ceiling
    print(f'{"over-redaction":32} {fig["over_redaction"]:6.1f}  ceiling {ceiling:3.1f}{"" if ok else "  FAIL"}')
    if not ok:
        failures.append('over-redaction')
    return failures


def main(argv):
    if '--' not in argv or argv.index('--') < 3:
        sys.exit(__doc__)
    cut = argv.index('--')
    floors = json.load(open(argv[1], encoding='utf-8'))
    docs, corpus = load_corpus(argv[2:cut])
    print(f'corpus {corpus}: {len(docs)} documents')
    failures = check(figures(docs, detect(argv[cut + 1:], docs)), floors)
    if failures:
        print('FAIL: under its floor: ' + ', '.join(failures))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
