"""Trains the named-entity model of the sidecar and exports it to ONNX.

    /usr/bin/python3 tools/ner/train.py --out data/ner [--steps N] [--seed S]

Run by hand on Debian's python3-torch (CPU, three threads), never by CI.
Every input is checked against its SHA-256 in manifest.json first. Every
tenth sentence of each named-entity file (index % 10 == 9) and the generated
documents made from held-out names form the development slice; they are never
trained on. The same seed and step count give the same model."""

import argparse
import hashlib
import json
import os
import pickle
import random
import sys
import time

import torch
import torch.nn as nn

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
from conll import TAG_ID, TAGS, read_conll  # noqa: E402
import synth  # noqa: E402
import wordsplit  # noqa: E402


def checked_inputs():
    with open(os.path.join(HERE, "manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    paths = {}
    for name, want in manifest["inputs"].items():
        path = name.replace("$NERDATA", manifest["nerdata"]).replace("$ROOT", ROOT)
        with open(path, "rb") as f:
            got = hashlib.sha256(f.read()).hexdigest()
        if got != want:
            sys.exit("train: %s: SHA-256 %s, manifest wants %s" % (path, got, want))
        paths[name] = path
    return paths


def resplit(words, tags):
    """Dataset tokens cut again by the sidecar's word split; the pieces of a
    token inside an entity continue it."""
    out_w, out_t = [], []
    for w, t in zip(words, tags):
        pieces = [w[a:b] for a, b in wordsplit.split(w)]
        for i, p in enumerate(pieces):
            out_w.append(p)
            out_t.append(t if i == 0 or t == "O" else "I-" + t[2:])
    return out_w, out_t


def doc_words(text, spans):
    words, tags = [], []
    for a, b in wordsplit.split(text):
        tag = "O"
        for s, e, typ in spans:
            if s <= a and b <= e:
                tag = ("B-" if a == s or text[s:a].strip() == "" else "I-") + typ
                break
        words.append(text[a:b])
        tags.append(tag)
    # a span's first word starts it even when the span starts with blanks
    for i in range(len(tags)):
        if tags[i].startswith("I-") and (i == 0 or tags[i - 1][2:] != tags[i][2:]):
            tags[i] = "B-" + tags[i][2:]
    return words, tags


class Tagger(nn.Module):
    def __init__(self, n_chars):
        super().__init__()
        self.char_emb = nn.Embedding(n_chars, 16, padding_idx=0)
        self.conv = nn.Linear(3 * 16, 40)  # a width-3 convolution over the code points
        self.word_emb = nn.Embedding(wordsplit.HASH_BUCKETS, 48, sparse=True)
        self.shape_emb = nn.Embedding(64, 8)
        self.drop = nn.Dropout(0.25)
        self.lstm = nn.LSTM(96, 64, batch_first=True, bidirectional=True)
        self.out = nn.Linear(128, len(TAGS))

    def features(self, chars, words, shapes):
        b, t, c = chars.shape
        x = self.char_emb(chars.reshape(b * t, c))
        x = nn.functional.pad(x, (0, 0, 1, 1))
        x = torch.cat([x[:, :-2], x[:, 1:-1], x[:, 2:]], dim=2)
        x = torch.relu(self.conv(x)).max(dim=1).values.reshape(b, t, 40)
        return self.drop(torch.cat([x, self.word_emb(words), self.shape_emb(shapes)], dim=2))

    def forward(self, chars, words, shapes):
        """A batch of sequences of one length (packed sequences are slow to
        train on the CPU)."""
        y, _ = self.lstm(self.features(chars, words, shapes))
        return self.out(self.drop(y))


class Exported(nn.Module):
    """One window of T words: chars [T,20], words [T], shapes [T] to tag
    probabilities [T,9]."""

    def __init__(self, tagger):
        super().__init__()
        self.t = tagger

    def forward(self, chars, words, shapes):
        x = self.t.features(chars.unsqueeze(0), words.unsqueeze(0), shapes.unsqueeze(0))
        y, _ = self.t.lstm(x)
        return torch.softmax(self.t.out(y), dim=2).squeeze(0)


def encode(feat, sents):
    out = []
    for words, tags in sents:
        if not words:
            continue
        words, tags = words[:200], tags[:200]
        f = [feat.word(w) for w in words]
        out.append(([x[0] for x in f], [x[1] for x in f], [x[2] for x in f], [TAG_ID[t] for t in tags]))
    return out


def batches(data, size, rng):
    """Batches of up to size sequences of one length, in random order."""
    by_len = {}
    for i, x in enumerate(data):
        by_len.setdefault(len(x[1]), []).append(i)
    groups = []
    for n in sorted(by_len):
        idx = by_len[n]
        rng.shuffle(idx)
        groups += [idx[i:i + size] for i in range(0, len(idx), size)]
    rng.shuffle(groups)
    for g in groups:
        yield tensors([data[i] for i in g])


def tensors(items):
    n = max(len(x[1]) for x in items)
    pad = lambda xs, v: xs + [v] * (n - len(xs))
    chars = torch.tensor([pad(x[0], [0] * wordsplit.CHARS) for x in items])
    words = torch.tensor([pad(x[1], 0) for x in items])
    shapes = torch.tensor([pad(x[2], 0) for x in items])
    tags = torch.tensor([pad(x[3], -100) for x in items])
    lengths = torch.tensor([len(x[1]) for x in items])
    return chars, words, shapes, tags, lengths


def spans(tags):
    out, start, typ = set(), None, None
    for i, t in enumerate(tags + ["O"]):
        if start is not None and not (t.startswith("I-") and t[2:] == typ):
            out.add((start, i, typ))
            start = None
        if t.startswith("B-") or (t.startswith("I-") and start is None):
            start, typ = i, t[2:]
    return out


def evaluate(model, data):
    model.eval()
    tp = fp = fn = 0
    with torch.no_grad():
        for chars, words, shapes, tags, lengths in batches(data, 64, random.Random(0)):
            pred = model(chars, words, shapes).argmax(dim=2)
            for j, n in enumerate(lengths.tolist()):
                g = {s for s in spans([TAGS[k] for k in tags[j, :n].tolist()]) if s[2] == "PER"}
                p = {s for s in spans([TAGS[k] for k in pred[j, :n].tolist()]) if s[2] == "PER"}
                tp += len(g & p)
                fp += len(p - g)
                fn += len(g - p)
    model.train()
    prec = tp / max(tp + fp, 1)
    rec = tp / max(tp + fn, 1)
    return prec, rec, 2 * prec * rec / max(prec + rec, 1e-9)


def prepare(paths, args, upper, lower):
    rng = random.Random(args.seed)
    train, dev = [], {}
    for name, path in sorted(paths.items()):
        if not name.endswith(".tsv"):
            continue
        lang = os.path.basename(path).split("-")[0]
        for i, (w, t) in enumerate(read_conll(path)):
            (dev.setdefault(lang, []) if i % 10 == 9 else train).append(resplit(w, t))
    load = lambda key: json.load(open(paths[key], encoding="utf-8"))
    pools = load("$ROOT/tools/ner/work/pools.json")
    ranked = load("$ROOT/data/synthetic/names/ranked.json")
    places = load("$ROOT/data/synthetic/names/places.json")["tables"]
    for is_dev, count in ((False, args.docs), (True, 60)):
        maker = synth.Maker(pools, ranked, places, is_dev, args.seed + is_dev)
        for loc in sorted(synth.LANG):
            for _ in range(count):
                item = doc_words(*maker.doc(loc))
                (dev.setdefault("doc-" + loc, []) if is_dev else train).append(item)

    counts = {}
    for words, _ in train:
        for w in words:
            for ch in w:
                counts[ord(ch)] = counts.get(ord(ch), 0) + 1
    kept = sorted((cp for cp, n in counts.items() if n >= 5), key=lambda cp: (-counts[cp], cp))[:2000]
    char_ids = {cp: i + 2 for i, cp in enumerate(kept)}
    feat = wordsplit.Featurizer(char_ids, upper, lower)
    train_data = encode(feat, train)
    dev_data = {k: encode(feat, v) for k, v in sorted(dev.items())}
    return kept, train_data, dev_data


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--steps", type=int, default=20000)
    ap.add_argument("--seed", type=int, default=61)
    ap.add_argument("--docs", type=int, default=2500, help="generated documents per locale")
    ap.add_argument("--resume", help="checkpoint to start from")
    args = ap.parse_args()
    torch.set_num_threads(1)  # on a shared, loaded machine more threads only wait on each other
    torch.manual_seed(args.seed)
    rng = random.Random(args.seed)
    paths = checked_inputs()

    upper, lower = wordsplit.case_table()
    cache = os.path.join(HERE, "work", "data-%d-%d.pkl" % (args.seed, args.docs))
    if os.path.exists(cache):
        with open(cache, "rb") as f:
            kept, train_data, dev_data = pickle.load(f)
    else:
        kept, train_data, dev_data = prepare(paths, args, upper, lower)
        with open(cache, "wb") as f:
            pickle.dump((kept, train_data, dev_data), f)
    # Long sentences in pieces of at most 50 words (a step's cost grows with
    # the longest sequence); the development slice capped for the progress
    # figures (tools/ner/evaluate.py gives the full ones).
    train_data = [tuple(x[i:i + 50] for x in item) for item in train_data
                  for i in range(0, len(item[1]), 50)]
    dev_data = {k: v[:400] for k, v in dev_data.items()}
    print("train %d sequences, dev %d" % (len(train_data), sum(map(len, dev_data.values()))), flush=True)

    model = Tagger(len(kept) + 2)
    if args.resume:
        model.load_state_dict(torch.load(args.resume))
    # The hashed word table is updated sparsely: a dense step over it costs
    # more than the rest of the model together.
    dense = [p for n, p in model.named_parameters() if n != "word_emb.weight"]
    opts = [torch.optim.Adam(dense, lr=2e-3), torch.optim.SparseAdam([model.word_emb.weight], lr=2e-3)]
    loss_fn = nn.CrossEntropyLoss(ignore_index=-100)
    step, t0 = 0, time.time()
    os.makedirs(args.out, exist_ok=True)
    ckpt = os.path.join(HERE, "work", "tagger.pt")
    while step < args.steps:
        for chars, words, shapes, tags, lengths in batches(train_data, 32, rng):
            logits = model(chars, words, shapes)
            loss = loss_fn(logits.reshape(-1, len(TAGS)), tags.reshape(-1))
            for opt in opts:
                opt.zero_grad()
            loss.backward()
            nn.utils.clip_grad_norm_(dense, 5.0)
            for opt in opts:
                opt.step()
            step += 1
            if step % 100 == 0:
                print("step %d loss %.4f %.0fs" % (step, loss.item(), time.time() - t0), flush=True)
            if step % 1000 == 0 or step in (200, args.steps):
                for k, v in dev_data.items():
                    print("  %-10s PER P %.3f R %.3f F1 %.3f" % ((k,) + evaluate(model, v)), flush=True)
                torch.save(model.state_dict(), ckpt)
                export(model, kept, upper, lower, args.out)
            if step >= args.steps:
                break


def export(model, kept, upper, lower, out):
    model.eval()
    t = 7
    sample = (torch.zeros(t, wordsplit.CHARS, dtype=torch.long), torch.zeros(t, dtype=torch.long),
              torch.zeros(t, dtype=torch.long))
    tmp = os.path.join(out, "ner.onnx.tmp")
    torch.onnx.export(Exported(model), sample, tmp, opset_version=17,
                      input_names=["chars", "words", "shapes"], output_names=["probs"],
                      dynamic_axes={"chars": {0: "t"}, "words": {0: "t"}, "shapes": {0: "t"},
                                    "probs": {0: "t"}})
    os.replace(tmp, os.path.join(out, "ner.onnx"))
    with open(os.path.join(out, "ner-chars.txt"), "w", encoding="utf-8") as f:
        f.write("".join("%x\n" % cp for cp in kept))
    with open(os.path.join(out, "ner-case.txt"), "w", encoding="utf-8") as f:
        f.write("".join("U %x %x\n" % (cp, lo) for cp, lo in sorted(upper.items())))
        f.write("".join("L %x\n" % cp for cp in sorted(lower)))
    with open(os.path.join(out, "ner-tags.txt"), "w", encoding="utf-8") as f:
        f.write("".join(t + "\n" for t in TAGS))
    model.train()


if __name__ == "__main__":
    main()
