"""The named-entity files: token<TAB>tag lines, a blank line between sentences."""

TAGS = ["O", "B-PER", "I-PER", "B-ORG", "I-ORG", "B-LOC", "I-LOC", "B-MISC", "I-MISC"]
TAG_ID = {t: i for i, t in enumerate(TAGS)}


def read_conll(path):
    sents, words, tags = [], [], []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line.strip():
                if words:
                    sents.append((words, tags))
                words, tags = [], []
                continue
            tok, _, tag = line.rpartition("\t")
            words.append(tok)
            tags.append(tag if tag in TAG_ID else "O")
    if words:
        sents.append((words, tags))
    return sents
