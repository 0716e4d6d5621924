#!/usr/bin/env python3
"""Builds the inputs of every lexicon table: one tab-separated list (key and
value bytes), one meta JSON object and one value width per table, written to
--out as NAME.tsv, NAME.meta.json and NAME.vw. tools/vlbgen/regen.sh turns
them into tables with vlbgen.

Word counts come from text corpora of unpacked Debian packages: the
translated help pages of the office suite and the translated manual pages.
A word is kept when the language's hunspell dictionary accepts it (lower
case or with an initial capital), so commands, options and foreign words
drop out. Counts are scaled to a corpus of TOKENS tokens, the magnitude the
readers' thresholds assume.

Name counts come from the person-name lists of the synthetic data package:
every list that holds a name word adds the locale's weight to its given or
family count.
"""
import argparse
import collections
import concurrent.futures
import glob
import gzip
import html
import json
import math
import os
import re
import subprocess
import unicodedata

TOKENS = 10_000_000
MIN_WORD = 2  # occurrences a word needs in its corpus to enter a word table
LANGID_SIZE = 5000
UNK_BYTE = 176  # logprob byte of a word a language's table lacks
DICT_FLOOR = 50  # scaled count given to dictionary words that are also names
STEM_FLOOR = 20  # scaled count of other dictionary stems missing from the corpus
STEM_LIMIT = 50000  # at most this many such stems per language

# code: (help folder, manual folder, hunspell dictionary, stopword code, name)
# The installation guide adds prose in the languages it is translated to.
GUIDE = {'cat': 'ca', 'ces': 'cs', 'dan': 'da', 'deu': 'de', 'eng': 'en', 'fra': 'fr', 'ita': 'it',
         'nld': 'nl', 'por': 'pt', 'ron': 'ro', 'spa': 'es', 'swe': 'sv'}
LANGS = {
    'cat': ('ca', None, 'ca', 'ca', 'Catalan'),
    'ces': ('cs', 'cs', 'cs_CZ', 'cs', 'Czech'),
    'dan': ('da', 'da', 'da_DK', 'da', 'Danish'),
    'deu': ('de', 'de', 'de_DE', 'de', 'German'),
    'eng': ('en-US', '', 'en_US', 'en', 'English'),
    'eus': ('eu', None, 'eu', 'eu', 'Basque'),
    'fin': ('fi', 'fi', None, 'fi', 'Finnish'),
    'fra': ('fr', 'fr', 'fr_FR', 'fr', 'French'),
    'glg': ('gl', None, 'gl_ES', 'gl', 'Galician'),
    'ita': ('it', 'it', 'it_IT', 'it', 'Italian'),
    'nld': ('nl', 'nl', 'nl', 'nl', 'Dutch'),
    'pol': ('pl', 'pl', 'pl_PL', 'pl', 'Polish'),
    'por': ('pt', 'pt_BR', 'pt_PT', 'pt', 'Portuguese'),
    'ron': (None, 'ro', 'ro_RO', 'ro', 'Romanian'),
    'spa': ('es', 'es', 'es_ES', 'es', 'Spanish'),
    'swe': ('sv', 'sv', 'sv_SE', 'sv', 'Swedish'),
}
WORD_LANGS = ['cat', 'deu', 'eng', 'eus', 'fra', 'glg', 'ita', 'por', 'spa', 'swe']

# Name lists: weight per list membership. The locales the detector serves
# weigh more than the others.
MAIN_LOCALES = {'es', 'es_MX', 'pt_PT', 'pt_BR', 'en_GB', 'en_US', 'en_ZA', 'af_ZA', 'fr', 'de',
                'it', 'sv', 'nl', 'da'}
MAIN_WEIGHT = 600
OTHER_WEIGHT = 150
COUNTRIES = ['ES', 'MX', 'AR', 'PT', 'BR', 'GB', 'US', 'FR', 'DE', 'IT']
COUNTRY_LOCALE = {'ES': 'es', 'MX': 'es_MX', 'PT': 'pt_PT', 'BR': 'pt_BR', 'GB': 'en_GB',
                  'US': 'en_US', 'FR': 'fr', 'DE': 'de', 'IT': 'it'}  # no list for AR

LETTERS = r"[^\W\d_]"
WORD_RE = re.compile(LETTERS + r"+(?:['’\-]" + LETTERS + r"+)*")
TAG_RE = re.compile(r"<(script|style)\b.*?</\1>|<[^>]*>", re.S | re.I)
ROFF_ESC_RE = re.compile(r"\\(?:f\[[^\]]*\]|f\(..|f.|\(..|\*\(..|\*\[[^\]]*\]|\*.|\[[^\]]*\]|[sv][-+]?\d|.)")
ROFF_TEXT_MACROS = {'SH', 'SS', 'B', 'I', 'BR', 'RB', 'IR', 'RI', 'BI', 'IB', 'IP', 'TP', 'SM', 'SB'}


def nfc(s):
    return unicodedata.normalize('NFC', s)


def code(count):
    """Value byte of a count: round(8 log2(count + 1)), at least 1, at most 255."""
    if count <= 0:
        return 0
    return max(1, min(255, round(8 * math.log2(count + 1))))


def decoded(v):
    return 0.0 if v == 0 else 2 ** (v / 8) - 1


def logprob_byte(p):
    return max(1, min(255, round(-8 * math.log2(p))))


def roff_text(src):
    out = []
    for line in src.splitlines():
        if line.startswith(('.', "'")):
            parts = line[1:].split(None, 1)
            if not parts or parts[0] not in ROFF_TEXT_MACROS or len(parts) < 2:
                continue
            line = parts[1].replace('"', ' ')
        line = line.replace('\\-', '-')
        out.append(ROFF_ESC_RE.sub(' ', line))
    return '\n'.join(out)


def corpus_files(root, lang):
    help_dir, man_dir, _, _, _ = LANGS[lang]
    files = []
    if help_dir:
        files += sorted(glob.glob(f'{root}/usr/share/libreoffice/help/{help_dir}/**/*.html', recursive=True))
    if man_dir is not None:
        base = f'{root}/usr/share/man/{man_dir}' if man_dir else f'{root}/usr/share/man'
        files += sorted(glob.glob(f'{base}/man*/*.gz'))
    if lang in GUIDE:
        files += sorted(glob.glob(f'{root}/usr/share/doc/installation-guide-amd64/{GUIDE[lang]}/*.html'))
    return files


def read_text(path):
    if path.endswith('.gz'):
        with gzip.open(path, 'rt', encoding='utf-8', errors='replace') as fh:
            return roff_text(fh.read())
    with open(path, encoding='utf-8', errors='replace') as fh:
        return html.unescape(TAG_RE.sub(' ', fh.read()))


def count_corpus(args):
    """Counts of one language: word-table forms (lower, capitalised), langid
    forms, and the token total as the readers cut tokens."""
    root, lang = args
    forms = collections.defaultdict(lambda: [0, 0])
    whole = collections.Counter()
    tokens = 0
    for path in corpus_files(root, lang):
        text = nfc(read_text(path))
        for m in WORD_RE.finditer(text):
            w = m.group(0)
            whole[w.lower()] += 1
            parts = w.split('-')
            if len(parts) > 1:
                add_form(forms, w)
            for p in parts:
                tokens += 1
                add_form(forms, p)
    return lang, dict(forms), whole, tokens


def add_form(forms, w):
    low = w.lower()
    if len(w.encode()) > 3 and low[:2] in ("d'", "l'", "d’", "l’"):
        w, low = w[2:], low[2:]
        if not w:
            return
    if w == low:
        forms[low][0] += 1
    elif w[0].isupper() and (len(w) == 1 or w[1:] != w[1:].upper()):
        forms[low][1] += 1
    # words in capitals throughout are headings: not counted


def hunspell_accepts(dict_path, words):
    """The subset of words that the dictionary accepts."""
    if not dict_path:
        return set(words)
    data = '\n'.join(words) + '\n'
    out = subprocess.run(['hunspell', '-i', 'utf-8', '-d', dict_path, '-G'], input=data.encode(),
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
    return set(out.decode('utf-8', 'replace').split('\n'))


def known_words(root, lang, candidates):
    """Lower-case candidates that the dictionary accepts as written in lower
    case or with an initial capital; a hyphenated word when all its parts are."""
    dic = LANGS[lang][2]
    dict_path = f'{root}/usr/share/hunspell/{dic}' if dic else None
    singles = sorted({p for c in candidates for p in c.split('-') if p})
    probe = sorted(set(singles) | {s[:1].upper() + s[1:] for s in singles})
    ok = hunspell_accepts(dict_path, probe)
    good = {s for s in singles if s in ok or (s[:1].upper() + s[1:]) in ok}
    return {c for c in candidates if all(p in good for p in c.split('-'))}


def write_table(out, name, vw, rows, meta):
    rows.sort(key=lambda r: r[0].encode())
    with open(f'{out}/{name}.tsv', 'w', encoding='utf-8', newline='\n') as fh:
        for key, vals in rows:
            fh.write(key + '\t' + '\t'.join(str(v) for v in vals) + '\n')
    with open(f'{out}/{name}.meta.json', 'w', encoding='utf-8') as fh:
        json.dump(meta, fh, ensure_ascii=False)
    with open(f'{out}/{name}.vw', 'w') as fh:
        fh.write(f'{vw}\n')


def pkg_versions(path):
    out = {}
    for line in open(path, encoding='utf-8'):
        line = line.split('#')[0].strip()
        if line:
            name, ver = line.split('=', 1)
            out[name] = ver
    return out


def provenance(lang, versions, words=False):
    help_dir, man_dir, dic, _, _ = LANGS[lang]
    pk = []
    if help_dir:
        n = 'libreoffice-help-' + help_dir.lower()
        pk.append(f'{n} {versions[n]}')
    if man_dir is not None:
        n = 'manpages-' + man_dir.lower().replace('_', '-') if man_dir else 'manpages'
        pk.append(f'{n} {versions[n]}')
    if lang in GUIDE:
        pk.append(f'installation-guide-amd64 {versions["installation-guide-amd64"]}')
    text = 'word counts of the Debian packages ' + ', '.join(pk)
    if dic:
        n = next(k for k in versions if k.startswith('hunspell-' + dic.split('_')[0]))
        text += f', kept when the {n} {versions[n]} dictionary accepts them'
        if words:
            text += (f'; its stems that are also name words count at least {DICT_FLOOR}, '
                     f'up to {STEM_LIMIT} other stems count at least {STEM_FLOOR}')
    return text


def dictionary_stems(root, lang):
    """Stems of the hunspell dictionary: (lower-case stems, capitalised stems)."""
    dic = LANGS[lang][2]
    lower, caps = set(), set()
    with open(f'{root}/usr/share/hunspell/{dic}.dic', encoding='utf-8', errors='replace') as fh:
        next(fh)
        for line in fh:
            w = nfc(line.split('/')[0].split('\t')[0].strip())
            if not w or not all(ch.isalpha() for ch in w):
                continue
            (lower if w == w.lower() else caps).add(w.lower())
    return lower, caps


def build_words(out, root, lang, forms, tokens, versions, namewords):
    scale = TOKENS / tokens
    cand = [w for w, (lo, ca) in forms.items() if lo + ca >= MIN_WORD]
    keep = known_words(root, lang, cand)
    counts = {w: [forms[w][0] * scale, forms[w][1] * scale] for w in keep}
    # Names that are also dictionary words get at least a small text mass,
    # so that a word like "rosa" is not taken for a name only because the
    # corpus lacks it. German nouns are capitalised stems.
    lower, caps = dictionary_stems(root, lang)
    for w in lower & namewords:
        c = counts.setdefault(w, [0, 0])
        c[0] = max(c[0], DICT_FLOOR)
    if lang == 'deu':
        for w in caps & namewords:
            c = counts.setdefault(w, [0, 0])
            c[1] = max(c[1], DICT_FLOOR)
    # Every other dictionary stem gets at least a smaller mass, the shortest
    # first (short words are the common ones), so that an ordinary word the
    # corpus lacks or saw only capitalised is not taken for a name-like word.
    stems = sorted((w for w in lower | (caps if lang == 'deu' else set()) if 2 <= len(w) <= 14),
                   key=lambda w: (len(w), w.encode()))
    for w in stems[:STEM_LIMIT]:
        c = counts.setdefault(w, [0, 0])
        i = 0 if w in lower else 1
        c[i] = max(c[i], STEM_FLOOR)
    rows = [(w, (code(lo), code(ca))) for w, (lo, ca) in counts.items()]
    meta = {'kind': 'words', 'lang': lang, 'tokens': TOKENS,
            'source': f'{provenance(lang, versions, True)}; {tokens} tokens scaled to {TOKENS}'}
    write_table(out, f'words_{lang}', 2, rows, meta)
    return len(rows)


def build_langid(out, root, lang, whole, stopwords, versions):
    total = sum(whole.values())
    stops = {nfc(s).lower() for s in stopwords.get(LANGS[lang][3], [])}
    cand = [w for w, c in whole.items() if c >= MIN_WORD or w in stops]
    keep = known_words(root, lang, cand) | (stops & set(whole))
    ranked = sorted(keep, key=lambda w: (-whole[w], w.encode()))[:LANGID_SIZE]
    rows = [(w, (logprob_byte(whole[w] / total),)) for w in ranked]
    # An unknown word costs the same in every language, whatever the size of
    # its corpus, so that a small corpus does not make unknown text look like
    # its language.
    unk = max(UNK_BYTE, max(v for _, (v,) in rows) + 1)
    meta = {'kind': 'langid', 'lang': lang, 'unk': min(unk, 255),
            'source': f'the {LANGID_SIZE} most frequent {provenance(lang, versions)}, '
                      f'with the stopwords-iso list; {total} tokens'}
    write_table(out, f'langid_{lang}', 1, rows, meta)
    return len(rows)


def name_words(name):
    """Key forms of the words of one listed name, as the readers cut tokens."""
    out = []
    for w in re.split(r"[\s\-‐]+", nfc(name)):
        w = w.strip('.,()"')
        if not w or not any(ch.isalpha() for ch in w):
            continue
        low = w.lower()
        if len(low.encode()) > 3 and low[:2] in ("d'", "l'", "d’", "l’"):
            low = low[2:]
        out.append(low)
    return out


def build_names(out, names, faker_version):
    given = collections.Counter()
    family = collections.Counter()
    for loc in sorted(names):
        weight = MAIN_WEIGHT if loc in MAIN_LOCALES else OTHER_WEIGHT
        for kind, counter in (('given', given), ('family', family)):
            words = {w for n in names[loc][kind] for w in name_words(n)}
            for w in words:
                counter[w] += weight
    rows = []
    tg = tf = 0.0
    for w in set(given) | set(family):
        g, f = code(given[w]), code(family[w])
        tg += decoded(g)
        tf += decoded(f)
        rows.append((w, (g, f)))
    meta = {'kind': 'names', 'total_given': round(tg), 'total_family': round(tf),
            'sources': f'person-name lists of @faker-js/faker {faker_version} ({len(names)} locales); '
                       f'{MAIN_WEIGHT} per list for {", ".join(sorted(MAIN_LOCALES))}, '
                       f'{OTHER_WEIGHT} for the others'}
    write_table(out, 'names', 2, rows, meta)
    namewords = set(given) | set(family)

    # Regions: share of each country's list entries that a word takes.
    per = {}
    for c in COUNTRIES:
        loc = COUNTRY_LOCALE.get(c)
        m = collections.Counter()
        if loc in names:
            for kind in ('given', 'family'):
                for w in {w for n in names[loc][kind] for w in name_words(n)}:
                    m[w] += 1
        per[c] = m
    keys = set().union(*per.values())
    rrows = []
    for w in keys:
        vals = []
        for c in COUNTRIES:
            m = per[c]
            tot = sum(m.values())
            if not tot:
                vals.append(255)
            else:
                vals.append(logprob_byte((m[w] if m[w] else 0.05) / tot))
        rrows.append((w, tuple(vals)))
    meta = {'kind': 'regions', 'countries': COUNTRIES,
            'source': f'person-name lists of @faker-js/faker {faker_version} per country '
                      f'(GB and US share the English lists; AR has none and holds the lowest value)'}
    write_table(out, 'regions', 10, rrows, meta)
    return namewords, len(rrows)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--root', required=True)
    ap.add_argument('--names', required=True)
    ap.add_argument('--stopwords', required=True)
    ap.add_argument('--sources', required=True)
    ap.add_argument('--out', required=True)
    ap.add_argument('--jobs', type=int, default=3)
    a = ap.parse_args()
    versions = pkg_versions(a.sources)
    stopwords = json.load(open(a.stopwords, encoding='utf-8'))
    names = json.load(open(a.names, encoding='utf-8'))
    faker_pkg = os.path.join(os.path.dirname(a.stopwords), '..', '@faker-js', 'faker', 'package.json')
    faker_version = json.load(open(faker_pkg))['version']

    namewords, r = build_names(a.out, names, faker_version)
    print(f'names: {len(namewords)} words, regions: {r}')
    with concurrent.futures.ProcessPoolExecutor(a.jobs) as pool:
        for lang, forms, whole, tokens in pool.map(count_corpus, [(a.root, l) for l in sorted(LANGS)]):
            li = build_langid(a.out, a.root, lang, whole, stopwords, versions)
            line = f'{lang}: {tokens} tokens, langid {li}'
            if lang in WORD_LANGS:
                line += f', words {build_words(a.out, a.root, lang, forms, tokens, versions, namewords)}'
            print(line, flush=True)


if __name__ == '__main__':
    main()
