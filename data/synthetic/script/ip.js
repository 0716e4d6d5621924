// IP addresses: the re-speller keeps the network structure of every address
// of an entity (addresses of one /24, or one IPv6 /112, stay together and in
// order), keeps special addresses, ports, ranges and labels, and writes each
// address in its own form.
import { fakerFor } from './locales.js';
import { cachedValue, spellingsOf } from './state.js';
import { asciiDigits, restoreDigitScript, str } from './text.js';
import { fakeLettersKeeping } from './phone.js';

export const IP_LABELS = new Set(
  ('ip ip4 ip6 ipv ipv4 ipv6 lo eth wlan addr address host hostname server servidor servidora serveur server direccion ' +
    'adresse indirizzo endereco src dst source destination origen destino origine client cliente gateway router remote local ' +
    'peer from to via inet inet6 mask netmask bcast broadcast http https ftp sftp ssh smb tcp udp').split(' '),
);

const V4 = /^([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,3})$/;

function parseV4(text) {
  const m = V4.exec(text);
  if (!m) return null;
  const octets = m.slice(1, 5).map(Number);
  if (octets.some((o) => o > 255)) return null;
  return { family: 4, parts: octets, widths: m.slice(1, 5).map((s) => (s.length > 1 && s[0] === '0' ? s.length : 0)) };
}

function parseV6(text) {
  if (!text.includes(':') || /:::/.test(text)) return null;
  const halves = text.split('::');
  if (halves.length > 2) return null;
  const side = (s) => (s === '' ? [] : s.split(':'));
  const head = side(halves[0]);
  const tail = halves.length === 2 ? side(halves[1]) : [];
  let v4 = null;
  const last = tail.length ? tail : head;
  if (last.length && last[last.length - 1].includes('.')) {
    v4 = parseV4(last.pop());
    if (!v4) return null;
  }
  const groups = [...head, ...tail];
  if (!groups.every((g) => /^[0-9A-Fa-f]{1,4}$/.test(g))) return null;
  const count = groups.length + (v4 ? 2 : 0);
  if (halves.length === 1 ? count !== 8 : count > 7) return null;
  const values = [...head.map((g) => parseInt(g, 16))];
  const fill = 8 - count;
  for (let i = 0; i < fill; i++) values.push(0);
  values.push(...tail.map((g) => parseInt(g, 16)));
  if (v4) values.push(v4.parts[0] * 256 + v4.parts[1], v4.parts[2] * 256 + v4.parts[3]);
  const mapped = values.slice(0, 5).every((g) => g === 0) && values[5] === 0xffff && v4;
  if (mapped) return { ...v4, mappedPrefix: text.slice(0, text.length - text.split(':').pop().length) };
  return {
    family: 6,
    parts: values,
    layout: { head: head.length, tail: tail.length, compressed: halves.length === 2, v4tail: Boolean(v4), groups },
    upper: /[A-F]/.test(text),
  };
}

function parseAddress(text) {
  const m = /^(.*?)(:[0-9]{1,5})$/.exec(text);
  if (m && V4.test(m[1])) {
    const a = parseV4(m[1]);
    if (a) return { ...a, port: m[2] };
  }
  return parseV4(text) || parseV6(text);
}

function isHexLetterOnly(label) {
  return /^[0-9A-Fa-f]*$/.test(label);
}

// An IP run: an address, possibly with a trailing "." or ":", a label and a
// colon before it, or a label glued in front.
function parseRun(run) {
  const trail = /[.:]$/.test(run) && !/::$/.test(run) ? run.slice(-1) : '';
  const core = trail ? run.slice(0, -1) : run;
  const whole = parseAddress(core);
  if (whole) return { label: '', sep: '', addr: whole, trail };
  const colon = core.indexOf(':');
  if (colon > 0) {
    const label = core.slice(0, colon);
    const addr = parseAddress(core.slice(colon + 1));
    if (addr && /[A-Za-z]/.test(label) && !isHexLetterOnly(label) && (!/[0-9]/.test(label) || IP_LABELS.has(label.toLowerCase()))) {
      return { label, sep: ':', addr, trail };
    }
  }
  const glued = /^([A-Za-z]+[46]?)(.+)$/.exec(core);
  if (glued && IP_LABELS.has(glued[1].toLowerCase())) {
    const addr = parseAddress(glued[2]);
    if (addr) return { label: glued[1], sep: '', addr, trail };
  }
  return null;
}

function isPowerOfTwo(n) {
  return n > 0 && Math.log2(n) % 1 === 0;
}

export function isSpecial(addr) {
  if (addr.family === 4) {
    const [a, b, c, d] = addr.parts;
    const v = ((a * 256 + b) * 256 + c) * 256 + d;
    return a === 127 || (a === 0 && isPowerOfTwo(v + 1)) || isPowerOfTwo(2 ** 32 - v);
  }
  const p = addr.parts;
  return p.slice(0, 7).every((g) => g === 0) && (p[7] === 0 || p[7] === 1);
}

function netKey(addr) {
  return addr.family + ':' + addr.parts.slice(0, addr.parts.length - 1).join('.');
}

function hostMax(addr) {
  return addr.family === 4 ? 255 : 65535;
}

// Splits a text into runs of IP characters and the text between them, with
// each run parsed; range ends after an IPv4 address are marked.
function segment(text) {
  const out = [];
  for (const m of asciiDigits(text).matchAll(/[A-Za-z0-9.:]+|[^A-Za-z0-9.:]+/g)) {
    const t = m[0];
    if (!/^[A-Za-z0-9.:]/.test(t)) {
      out.push({ text: t });
      continue;
    }
    const parsed = parseRun(t);
    const prev = out[out.length - 2];
    const gap = out[out.length - 1];
    if (!parsed && /^[0-9]{1,3}$/.test(t) && Number(t) <= 255 && prev && prev.ip && prev.ip.addr.family === 4 && !prev.ip.addr.port &&
        !prev.ip.trail && gap && /^\s*[-–]\s*$/.test(gap.text)) {
      out.push({ text: t, rangeOf: prev.ip.addr, host: Number(t) });
      continue;
    }
    out.push({ text: t, ip: parsed });
  }
  return out;
}

function addressesOf(text) {
  const out = [];
  for (const s of segment(text)) {
    if (s.ip) out.push(s.ip.addr);
    if (s.rangeOf) out.push({ ...s.rangeOf, parts: [...s.rangeOf.parts.slice(0, 3), s.host] });
  }
  return out;
}

// Distinct random values in lo..hi (inclusive), sorted; as many as fit.
function distinctSorted(f, n, lo, hi) {
  const want = Math.min(n, hi - lo + 1);
  const got = new Set();
  while (got.size < want) got.add(f.number.int({ min: lo, max: hi }));
  return [...got].sort((a, b) => a - b);
}

// Maps hosts order-preservingly onto random values in 1..max-1, 0 and max to
// themselves; the reference host (when given) onto its fixed image.
function mapHosts(f, hosts, max, ref, refImage) {
  const map = new Map();
  const inner = [...new Set(hosts)].filter((h) => h > 0 && h < max).sort((a, b) => a - b);
  map.set(0, 0);
  map.set(max, max);
  if (ref == null) {
    const vals = distinctSorted(f, inner.length, 1, max - 1);
    inner.forEach((h, i) => map.set(h, vals[i]));
    return map;
  }
  const below = inner.filter((h) => h < ref);
  const above = inner.filter((h) => h > ref);
  const image = Math.min(Math.max(refImage, below.length + 1), max - 1 - above.length);
  map.set(ref, image);
  distinctSorted(f, below.length, 1, image - 1).forEach((v, i) => map.set(below[i], v));
  distinctSorted(f, above.length, image + 1, max - 1).forEach((v, i) => map.set(above[i], v));
  return map;
}

// The image of a host first met after the map was made: strictly between the
// images of its nearest mapped neighbours.
function placeHost(f, net, host, max) {
  if (net.hosts.has(host)) return net.hosts.get(host);
  let lo = 0;
  let hi = max;
  for (const [h, v] of net.hosts) {
    if (h < host && v >= lo) lo = v;
    if (h > host && v <= hi) hi = v;
  }
  const used = new Set(net.hosts.values());
  let v = null;
  for (let t = 0; t < 8 && hi - lo > 1; t++) {
    const c = f.number.int({ min: lo + 1, max: hi - 1 });
    if (!used.has(c)) {
      v = c;
      break;
    }
  }
  for (let d = 1; v == null && d <= max; d++) {
    for (const c of [host + d, host - d]) if (c > 0 && c < max && !used.has(c)) v ??= c;
  }
  net.hosts.set(host, v ?? host);
  return net.hosts.get(host);
}

function newPrefix(f, family, taken) {
  let parts = null;
  for (let t = 0; t < 8; t++) {
    const cand = parseAddress(family === 4 ? f.internet.ipv4() : f.internet.ipv6());
    if (!cand || cand.family !== family) continue;
    parts = cand.parts;
    const host1 = { family, parts: [...parts.slice(0, -1), 1] };
    if (!taken.has(netKey(host1)) && !isSpecial(host1)) break;
  }
  return parts.slice(0, -1);
}

function networkMap(f, id, refAddr, fake, texts) {
  const key = id + '\u0000' + [...refAddr.parts].join('.') + '\u0000' + fake.parts.join('.');
  return cachedValue('ipnets', 'en', key, () => {
    const nets = new Map();
    for (const t of texts) {
      for (const a of addressesOf(t)) {
        if (isSpecial(a) || a.family !== refAddr.family) continue;
        const k = netKey(a);
        if (!nets.has(k)) nets.set(k, { orig: a.parts.slice(0, -1), hosts: [] });
        nets.get(k).hosts.push(a.parts[a.parts.length - 1]);
      }
    }
    const max = hostMax(refAddr);
    const taken = new Set([...nets.keys(), netKey(refAddr), netKey(fake)]);
    const out = new Map();
    const refKey = netKey(refAddr);
    for (const [k, n] of nets) {
      let prefix;
      let hosts;
      if (k === refKey) {
        prefix = fake.parts.slice(0, -1);
        hosts = mapHosts(f, n.hosts, max, refAddr.parts[refAddr.parts.length - 1], fake.parts[fake.parts.length - 1]);
      } else {
        prefix = newPrefix(f, refAddr.family, taken);
        if (refAddr.family === 6 && n.orig.slice(0, 4).join(':') === refAddr.parts.slice(0, 4).join(':')) {
          prefix = [...fake.parts.slice(0, 4), ...prefix.slice(4)];
        }
        hosts = mapHosts(f, n.hosts, max, null, 0);
      }
      taken.add(refAddr.family + ':' + prefix.join('.'));
      out.set(k, { prefix, hosts });
    }
    return out;
  });
}

function mapAddress(f, nets, addr) {
  if (isSpecial(addr)) return addr.parts;
  let net = nets.get(netKey(addr));
  if (!net) {
    const taken = new Set([...nets.keys()]);
    net = { prefix: newPrefix(f, addr.family, taken), hosts: new Map([[0, 0], [hostMax(addr), hostMax(addr)]]) };
    nets.set(netKey(addr), net);
  }
  const host = placeHost(f, net, addr.parts[addr.parts.length - 1], hostMax(addr));
  return [...net.prefix, host];
}

function writeV4(parts, widths) {
  return parts.map((p, i) => String(p).padStart(widths ? widths[i] : 0, '0')).join('.');
}

function writeV6(parts, addr) {
  const { head, tail, compressed, v4tail, groups } = addr.layout;
  const groupCount = v4tail ? 6 : 8;
  const vals = parts.map((v, i) => (addr.parts[i] === 0 ? 0 : v === 0 ? 1 : v));
  const hex = (v, i) => {
    const g = groups[i] ?? '';
    let s = v.toString(16).padStart(g.length > 1 && g[0] === '0' ? g.length : 0, '0');
    return addr.upper ? s.toUpperCase() : s;
  };
  const headText = vals.slice(0, head).map((v, i) => hex(v, i));
  const tailText = vals.slice(groupCount - tail, groupCount).map((v, i) => hex(v, head + i));
  let out = compressed ? headText.join(':') + '::' + tailText.join(':') : vals.slice(0, groupCount).map(hex).join(':');
  if (v4tail) {
    const v4 = [vals[6] >> 8, vals[6] & 255, vals[7] >> 8, vals[7] & 255];
    out += (out.endsWith(':') ? '' : ':') + v4.join('.');
  }
  return out;
}

function writeAddress(parts, addr) {
  if (addr.family === 4) return (addr.mappedPrefix || '') + writeV4(parts, addr.widths) + (addr.port || '');
  return writeV6(parts, addr);
}

function fakeRunText(f, text, locale) {
  const dotted = text.replace(/[0-9]+(?:\.[0-9]+){3,}/g, (m) => m.replace(/[0-9]/g, () => f.string.numeric(1)));
  return fakeLettersKeeping(f, dotted, locale, IP_LABELS);
}

// The first address of a text that is not special, else the first of any.
export function firstAddress(text, anySpecial) {
  const all = addressesOf(text);
  return all.find((a) => !isSpecial(a)) || (anySpecial ? all[0] : null) || null;
}

// A fake address of the family of the original's first address.
export function fakeAddressFor(f, original) {
  const a = firstAddress(original, true);
  if (!a) return f.internet.ip();
  return a.family === 4 ? f.internet.ipv4() : f.internet.ipv6();
}

// The original with every address mapped through the entity's network map.
export function ipRespell(id, original, fakeText, firstOriginal, locale) {
  const f = fakerFor(locale);
  const segs = segment(original);
  if (!segs.some((s) => s.ip || /[0-9]+(?:\.[0-9]+){3,}/.test(s.text))) return str(fakeText);
  const fake = parseAddress(str(fakeText));
  const refAddr = firstAddress(str(firstOriginal), false) || firstAddress(original, false);
  let nets = null;
  if (refAddr && fake) {
    const fakeSame = fake.family === refAddr.family ? fake : parseAddress(refAddr.family === 4 ? f.internet.ipv4() : f.internet.ipv6());
    nets = networkMap(f, id, refAddr, fakeSame, [str(firstOriginal), ...spellingsOf(id), original]);
  }
  let out = '';
  let last = null;
  for (const s of segs) {
    if (s.ip && nets) {
      const a = s.ip.addr;
      const parts = mapAddress(f, nets, a);
      last = { addr: a, parts };
      const label = s.ip.label && !IP_LABELS.has(s.ip.label.toLowerCase()) ? fakeRunText(f, s.ip.label, locale) : s.ip.label;
      out += label + s.ip.sep + writeAddress(parts, a) + s.ip.trail;
    } else if (s.rangeOf && nets && last) {
      const parts = mapAddress(f, nets, { ...s.rangeOf, parts: [...s.rangeOf.parts.slice(0, 3), s.host] });
      out += String(parts[3]);
    } else if (/^[A-Za-z0-9.:]/.test(s.text) && !s.ip) {
      out += fakeRunText(f, s.text, locale);
    } else out += s.text;
  }
  return restoreDigitScript(original, out);
}
