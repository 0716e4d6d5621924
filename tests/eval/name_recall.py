#!/usr/bin/env python3
"""Guards the name data: runs `velisk detect --jsonl` over the evaluation
corpus and fails when NAME recall falls below the given floors.

    name_recall.py VELISK CORPUS.jsonl... [--min-exact R] [--min-overlap R]

Prints NAME precision and recall per language. Exits 77 (skipped) when the
corpus is at none of the given paths; the first that exists is used.
"""
import argparse
import collections
import json
import os
import subprocess
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('velisk')
    ap.add_argument('corpus', nargs='+')
    ap.add_argument('--min-exact', type=float, default=0.0)
    ap.add_argument('--min-overlap', type=float, default=0.0)
    a = ap.parse_args()
    corpus = next((c for c in a.corpus if os.path.exists(c)), None)
    if corpus is None:
        print(f'skipped: no corpus at {", ".join(a.corpus)}')
        return 77
    docs = [json.loads(l) for l in open(corpus, encoding='utf-8') if l.strip()]
    stdin = ''.join(json.dumps({'id': d['id'], 'text': d['text']}, ensure_ascii=False) + '\n' for d in docs)
    out = subprocess.run([a.velisk, 'detect', '--jsonl', '-'], input=stdin.encode(), stdout=subprocess.PIPE,
                         check=True).stdout.decode()
    pred = {}
    for line in out.splitlines():
        if line.strip():
            p = json.loads(line)
            pred[p['id']] = [(f['start'], f['end']) for f in p['findings'] if f['type'] == 'NAME']
    stats = collections.defaultdict(lambda: [0, 0, 0, 0])  # gold, pred, exact hits, overlapped gold
    for d in docs:
        gold = [(s['start'], s['end']) for s in d['spans'] if s['type'] == 'NAME']
        got = pred.get(d['id'], [])
        for key in (d['lang'], 'all'):
            st = stats[key]
            st[0] += len(gold)
            st[1] += len(got)
            st[2] += len(set(gold) & set(got))
            st[3] += sum(1 for g in gold if any(p[0] < g[1] and g[0] < p[1] for p in got))
    for key in sorted(stats, key=lambda k: (k == 'all', k)):
        g, p, hit, ovl = stats[key]
        print(f'{key:4} gold {g:5} pred {p:5}  exact P {100 * hit / max(p, 1):5.1f}  R {100 * hit / max(g, 1):5.1f}'
              f'  overlap R {100 * ovl / max(g, 1):5.1f}')
    g, p, hit, ovl = stats['all']
    exact, overlap = 100 * hit / max(g, 1), 100 * ovl / max(g, 1)
    if exact < a.min_exact or overlap < a.min_overlap:
        print(f'FAIL: NAME recall exact {exact:.1f} (floor {a.min_exact}), overlap {overlap:.1f} '
              f'(floor {a.min_overlap})')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
