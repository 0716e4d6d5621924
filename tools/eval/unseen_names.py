#!/usr/bin/env python3
"""Measures the detector on person names it has not seen: the name lists of
the `chance` package, which none of the detector's data is built from, set
into short letters. Prints, per run, the share of name bytes no finding
covers (leak) and the share of names covered whole. A measurement only:
nothing here is product data.

    unseen_names.py VELISK [VELISK...] [--cache DIR] [--letters N]

Each VELISK is a path, optionally followed by ":" and extra arguments
(e.g. "build/src/app/velisk:--no-gazetteers"). The package is fetched with
`npm pack` into the cache folder (default build/vlbsrc/heldout).
"""
import argparse
import json
import os
import random
import subprocess
import sys

CHANCE = 'chance@1.1.13'
TEMPLATES = [
    ('en', 'Dear {a},\n\nThank you for your letter. {b} and I will attend the meeting on Monday.\n\n'
           'Kind regards,\n{c}\n'),
    ('es', 'Estimado Sr. {a}:\n\nLe escribo en nombre de {b}, que trabajó con usted el año pasado.\n\n'
           'Atentamente,\n{c}\n'),
    ('de', 'Sehr geehrte Frau {a},\n\nwie mit {b} besprochen, sende ich Ihnen die Unterlagen.\n\n'
           'Mit freundlichen Grüßen\n{c}\n'),
    ('it', 'Gentile {a},\n\nle scrivo a nome di {b}, che ha lavorato con lei al progetto.\n\n'
           'Cordiali saluti,\n{c}\n'),
    ('fr', 'Madame {a},\n\nje vous écris au nom de {b}, qui a travaillé avec vous.\n\n'
           'Cordialement,\n{c}\n'),
    ('nl', 'Geachte {a},\n\nNamens {b} stuur ik u de documenten.\n\nMet vriendelijke groet,\n{c}\n'),
]
FIRST = {'en': 'en', 'es': 'it', 'de': 'nl', 'it': 'it', 'fr': 'fr', 'nl': 'nl'}  # chance has four nationalities
LAST = {'en': 'en', 'es': 'es', 'de': 'de', 'it': 'it', 'fr': 'fr', 'nl': 'nl'}


def lists(cache):
    pkg = os.path.join(cache, 'package')
    if not os.path.exists(os.path.join(pkg, 'chance.js')):
        os.makedirs(cache, exist_ok=True)
        tgz = subprocess.run(['npm', 'pack', '--silent', CHANCE], cwd=cache, check=True,
                             stdout=subprocess.PIPE).stdout.decode().strip().splitlines()[-1]
        subprocess.run(['tar', 'xzf', tgz], cwd=cache, check=True)
    script = ("const C=require(process.argv[1]); const c=new C(1);"
              "process.stdout.write(JSON.stringify({first:c.get('firstNames'),last:c.get('lastNames')}))")
    out = subprocess.run(['node', '-e', script, os.path.abspath(os.path.join(pkg, 'chance.js'))], check=True, stdout=subprocess.PIPE)
    return json.loads(out.stdout)


def letters(data, n):
    rng = random.Random(7)
    docs = []
    for i in range(n):
        lang, tpl = TEMPLATES[i % len(TEMPLATES)]
        first = data['first']['male'].get(FIRST[lang], []) + data['first']['female'].get(FIRST[lang], [])
        last = data['last'][LAST[lang]]
        people = [f'{rng.choice(first)} {rng.choice(last)}' for _ in range(3)]
        text, spans = '', []
        rest = tpl
        for key, person in zip('abc', people):
            head, rest = rest.split('{' + key + '}', 1)
            text += head
            start = len(text.encode())
            text += person
            spans.append((start, len(text.encode())))
        text += rest
        docs.append({'id': str(i), 'text': text, 'spans': spans})
    return docs


def measure(run, docs):
    exe, _, extra = run.partition(':')
    stdin = ''.join(json.dumps({'id': d['id'], 'text': d['text']}, ensure_ascii=False) + '\n' for d in docs)
    out = subprocess.run([exe, 'detect', '--jsonl'] + (extra.split(',') if extra else []) + ['-'],
                         input=stdin.encode(), stdout=subprocess.PIPE, check=True).stdout.decode()
    found = {j['id']: j['findings'] for j in map(json.loads, out.splitlines())}
    total = leaked = whole = names = 0
    for d in docs:
        covered = set()
        for f in found[d['id']]:
            covered.update(range(f['start'], f['end']))
        for s, e in d['spans']:
            miss = sum(1 for b in range(s, e) if b not in covered)
            total += e - s
            leaked += miss
            whole += miss == 0
            names += 1
    return 100 * leaked / total, 100 * whole / names


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('runs', nargs='+')
    ap.add_argument('--cache', default='build/vlbsrc/heldout')
    ap.add_argument('--letters', type=int, default=600)
    a = ap.parse_args()
    docs = letters(lists(a.cache), a.letters)
    for run in a.runs:
        leak, whole = measure(run, docs)
        print(f'{run}: name bytes uncovered {leak:.1f} %, names covered whole {whole:.1f} %')
    return 0


if __name__ == '__main__':
    sys.exit(main())
