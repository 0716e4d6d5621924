#!/usr/bin/env python3
"""A detector that tags every run of one to three capitalised words as a
NAME: it finds nearly every name, so only floors beyond recall reject it."""
import json
import re
import sys

WORD, RUN = re.compile(r'[^\W\d_]+'), re.compile(r'[^\W\d_]+(?: [^\W\d_]+)*')
for line in sys.stdin:
    doc = json.loads(line)
    text, found = doc['text'], []
    words = [m for m in WORD.finditer(text) if m.group()[0].isupper()]
    for i, first in enumerate(words):
        for last in words[i:i + 3]:
            if not RUN.fullmatch(text, first.start(), last.end()):
                break
            found.append({'start': len(text[:first.start()].encode()), 'end': len(text[:last.end()].encode()),
                          'type': 'NAME'})
    print(json.dumps({'id': doc['id'], 'findings': found}))
