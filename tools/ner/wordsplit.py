"""The word split and the per-word features of the named-entity model.

The sidecar (src/ner/) implements the same rule in C++; its test compares
both on a fixed list of texts. A word is a maximal run of code points that are
neither white space nor punctuation; every punctuation code point is a word of
its own; white space separates words and belongs to none.
"""

WHITE = set([0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2028, 0x2029,
             0x202F, 0x205F, 0x3000, 0xFEFF] + list(range(0x2000, 0x200C)))
PUNCT = set(ord(c) for c in "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~") | set(
    ord(c) for c in "«»‹›„“”‚‘’‐‑‒–—―…·•¡¿§¶°€£¥¢©®™×÷±′″→←↑↓")

CHARS = 20        # code points per word given to the model (first and last ten)
HASH_BUCKETS = 1 << 16


def split(text):
    """Words of text as (start, end) code point offsets."""
    out = []
    start = -1
    for i, ch in enumerate(text):
        cp = ord(ch)
        if cp in WHITE or cp in PUNCT:
            if start >= 0:
                out.append((start, i))
                start = -1
            if cp in PUNCT:
                out.append((i, i + 1))
        elif start < 0:
            start = i
    if start >= 0:
        out.append((start, len(text)))
    return out


def case_table():
    """Upper-case code points of the Basic Multilingual Plane with their one
    lower-case code point, and the lower-case ones."""
    upper, lower = {}, set()
    for cp in range(0x10000):
        if 0xD800 <= cp < 0xE000:
            continue
        ch = chr(cp)
        lo = ch.lower()
        if ch.isupper() and len(lo) == 1 and lo != ch:
            upper[cp] = ord(lo)
        elif ch.islower():
            lower.add(cp)
    return upper, lower


def fnv1a(data):
    h = 0x811C9DC5
    for b in data:
        h ^= b
        h = (h * 0x01000193) & 0xFFFFFFFF
    return h


class Featurizer:
    def __init__(self, char_ids, upper, lower):
        self.char_ids = char_ids  # code point -> id; 0 padding, 1 unknown
        self.upper = upper
        self.lower = lower

    def word(self, w):
        cps = [ord(c) for c in w]
        pick = cps if len(cps) <= CHARS else cps[:CHARS // 2] + cps[-CHARS // 2:]
        chars = [self.char_ids.get(cp, 1) for cp in pick] + [0] * (CHARS - len(pick))
        low = []
        for cp in cps:
            cp = self.upper.get(cp, cp)
            low.append(0x30 if 0x30 <= cp <= 0x39 else cp)
        h = fnv1a("".join(map(chr, low)).encode("utf-8")) % HASH_BUCKETS
        has_upper = any(cp in self.upper for cp in cps)
        has_lower = any(cp in self.lower for cp in cps)
        shape = (1 if cps[0] in self.upper else 0)
        shape |= (2 if has_upper and not has_lower and len(cps) > 1 else 0)
        shape |= (4 if any(0x30 <= cp <= 0x39 for cp in cps) else 0)
        shape |= (8 if len(cps) == 1 and cps[0] in PUNCT else 0)
        shape |= (16 if len(cps) == 1 else 32 if len(cps) <= 3 else 0)
        return chars, h, shape


def main():
    """Prints, for every line of standard input, each word as
    "start end hash shape chars…" (code point offsets), and a blank line
    after each input line: the reference the C++ split is tested against.
    The first argument is the folder of ner-chars.txt and ner-case.txt."""
    import sys
    folder = sys.argv[1]
    with open(folder + "/ner-chars.txt", encoding="utf-8") as f:
        char_ids = {int(line, 16): i + 2 for i, line in enumerate(f)}
    upper, lower = {}, set()
    with open(folder + "/ner-case.txt", encoding="utf-8") as f:
        for line in f:
            p = line.split()
            if p[0] == "U":
                upper[int(p[1], 16)] = int(p[2], 16)
            else:
                lower.add(int(p[1], 16))
    feat = Featurizer(char_ids, upper, lower)
    for line in sys.stdin.read().split("\n"):
        for a, b in split(line):
            chars, h, shape = feat.word(line[a:b])
            print(a, b, h, shape, *chars)
        print()


if __name__ == "__main__":
    main()
