// Identifiers, phones, URLs and IPs through generate: layout kept, values
// changed, check digits valid, every entity consistent.
import test from 'node:test';
import assert from 'node:assert/strict';
import { vf, fresh, luhnOk, ibanOk, shape, digitScripts } from './bridge.mjs';

const gen = (expr, type, original) => vf.generate(expr, type, original);

// Over many seeds and entities: fn(i) gives [expression, type, original].
function draws(n, fn, check) {
  fresh(1);
  for (let i = 0; i < n; i++) {
    const [expr, type, original] = fn(i);
    const v = gen(expr, type, original);
    check(v, original, i);
    assert.equal(gen(expr, type, original), v, `second call for ${original}`);
  }
}

const IBANS = ['ES91 2100 0418 4502 0005 1332', 'DE89370400440532013000', 'GB29 NWBK 6016 1331 9268 19', 'PT50-0002-0123-1234-5678-9015-4',
  'FR14 2004 1010 0505 0001 3M02 606', 'NL91ABNA0417164300'];

test('IBANs keep country and spacing and pass mod 97; Spanish and Portuguese national checks hold', () => {
  draws(2000, (i) => [`finance.ACC_${i}.iban`, 'ACCOUNT', IBANS[i % IBANS.length]], (v, o) => {
    assert.notEqual(v, o);
    assert.equal(v.slice(0, 2), o.slice(0, 2));
    assert.equal(v.replace(/[0-9A-Z]/g, 'x'), o.replace(/[0-9A-Z]/g, 'x'), v);
    assert.ok(ibanOk(v), `${v} fails mod 97`);
    const bban = v.replace(/[\s-]/g, '').slice(4);
    if (o.startsWith('ES')) {
      const w = [1, 2, 4, 8, 5, 10, 9, 7, 3, 6];
      const dc = (ds) => {
        const r = 11 - ([...ds].reduce((a, d, k) => a + Number(d) * w[k], 0) % 11);
        return r === 11 ? 0 : r === 10 ? 1 : r;
      };
      assert.equal(Number(bban[8]), dc('00' + bban.slice(0, 8)), v);
      assert.equal(Number(bban[9]), dc(bban.slice(10)), v);
    }
    if (o.startsWith('PT')) {
      const mod = (s) => [...s].reduce((r, d) => (r * 10 + Number(d)) % 97, 0);
      assert.equal(mod(bban) % 97, 1, `${v} national check`);
    }
  });
});

test('a later spelling of an IBAN carries the same characters in its own layout', () => {
  fresh(3);
  const a = gen('finance.ACC_1.iban', 'ACCOUNT', 'ES91 2100 0418 4502 0005 1332');
  const b = gen('finance.ACC_1.iban', 'ACCOUNT', 'ES9121000418450200051332');
  assert.equal(b, a.replace(/ /g, ''));
});

const CARDS = ['4111 1111 1111 1111', '5500-0000-0000-0004', '3400 000000 00009', '6011000990139424', '371449635398431'];

test('cards keep issuer digits, grouping and a valid Luhn digit', () => {
  draws(2000, (i) => [`finance.CARD_${i}.creditCardNumber`, 'CARD', CARDS[i % CARDS.length]], (v, o) => {
    assert.notEqual(v, o);
    assert.equal(shape(v), shape(o));
    const d = v.replace(/\D/g, '');
    const od = o.replace(/\D/g, '');
    const keep = /^(3[47]|5[1-5]|6[05])/.test(od) ? 2 : 1;
    assert.equal(d.slice(0, keep), od.slice(0, keep));
    assert.ok(luhnOk(d), v);
  });
});

const PHONES = [
  ['+34 612 345 678', 'es', (v) => v.startsWith('+34 6')],
  ['0034 612 345 678', 'es', (v) => v.startsWith('0034 6')],
  ['+49 171 2345678', 'de', (v) => v.startsWith('+49 17')],
  ['+27 82 555 1234', 'en_za', (v) => v.startsWith('+27 82')],
  ['+55 11 98765-4321', 'pt_br', (v) => v.startsWith('+55 11 9') || /^\+55 \d\d 9/.test(v)],
  ['(020) 7946 0958', 'en_gb', (v) => v.startsWith('(0')],
  ['+39 06 1234 5678', 'it', (v) => v.startsWith('+39 0')],
  ['Tel: +33 (0)1 23 45 67 89', 'fr', (v) => v.startsWith('Tel: +33 (0)')],
  ['電話番号：０３－１２３４－５６７８', 'en', (v) => v.startsWith('電話番号：０')],
  ['+٩٦٦ ٥٠ ١٢٣ ٤٥٦٧', 'en', () => true],
];

test('phones keep prefix, layout and digit script', () => {
  draws(2000, (i) => {
    const [o, loc] = PHONES[i % PHONES.length];
    return [`phone.PHONE_${i}.number.${loc}`, 'PHONE', o];
  }, (v, o, i) => {
    const check = PHONES[i % PHONES.length][2];
    assert.notEqual(v, o);
    assert.equal(shape(v), shape(o), `${o} -> ${v}`);
    assert.equal(digitScripts(v), digitScripts(o));
    assert.ok(check(v), `${o} -> ${v}`);
  });
});

test('two layouts of one phone share their national digits; the by-type method keeps only the prefix', () => {
  fresh(5);
  vf.setSpellings(JSON.stringify({ PHONE_1: { locale: 'es', spellings: ['+34 600 123 456', '600123456'] } }));
  const a = gen('phone.PHONE_1.number.es', 'PHONE', '+34 600 123 456');
  const b = gen('phone.PHONE_1.number.es', 'PHONE', '600123456');
  assert.equal(b, a.slice(4).replace(/ /g, ''));
  const c = gen('phone.PHONE_2.phoneNumber.es', 'PHONE', '+34 600 123 456');
  assert.ok(c.startsWith('+34 '), c);
  assert.equal(shape(c), shape('+34 600 123 456'));
});

test('samePattern keeps scripts, case, separators and number abbreviations', () => {
  const cases = [
    ['AB-12-cd', (v) => shape(v) === 'AA-99-aa'],
    ['Nº 12345', (v) => v.startsWith('Nº ') && v !== 'Nº 12345'],
    ['n.º 77', (v) => v.startsWith('n.º ')],
    ['๑๒๓๔๕', (v) => digitScripts(v) === 'Thai'],
    ['١٢٣٤٥٦', (v) => digitScripts(v) === 'Arabic'],
    ['（０１２）３４５', (v) => /^（[０-９]{3}）[０-９]{3}$/.test(v)],
    ['ΑΒΓ-δεζ', (v) => /^[Α-Ω]{3}-[α-ω]{3}$/.test(v)],
    ['漢字12', (v) => /^[a-z]{2}[0-9]{2}$/.test(v)],
    ['ＡＢｃ', (v) => /^[Ａ-Ｚ]{2}[ａ-ｚ]$/.test(v)],
  ];
  draws(900, (i) => [`id.ID_${i}.value`, 'ID', cases[i % cases.length][0]], (v, o, i) => {
    assert.notEqual(v, o);
    assert.ok(cases[i % cases.length][1](v), `${o} -> ${v}`);
  });
});

test('samePattern moves a year by 1 to 4 and changes the month written before it', () => {
  draws(1000, (i) => [`id.ID_${i}.value`, 'ID', i % 2 ? '#: 03/1999' : '#: 2001'], (v, o) => {
    if (o === '#: 2001') {
      const y = Number(v.slice(3));
      assert.ok(y >= 1997 && y <= 2000, v);
      return;
    }
    const [m, y] = v.slice(3).split('/').map(Number);
    assert.ok(m >= 1 && m <= 12 && m !== 3, v);
    assert.ok(Math.abs(y - 1999) >= 1 && Math.abs(y - 1999) <= 4, v);
    assert.match(v, /^#: \d\d\/\d{4}$/);
  });
});

test('words-like fakes keep connectors, case and digit places', () => {
  draws(500, (i) => [`string.S_${i}.words`, 'NOTE', 'Calle de la PAZ 12'], (v) => {
    assert.match(v, /^\p{Lu}\p{Ll}+ de la \p{Lu}{2,} \d\d$/u, v);
    assert.doesNotMatch(v, /Calle|PAZ/);
  });
});

test('bad inputs never throw and still change the value', () => {
  fresh(9);
  const long = 'x1'.repeat(1000);
  const inputs = [
    ['id.I1.value', 'ID', 'no digits here'],
    ['phone.P1.number', 'PHONE', 'call me'],
    ['phone.P2.number', 'PHONE', '+34 6١٢ 345 678'],
    ['id.I2.value', 'ID', long],
    ['internet.IP1.ip', 'IP', 'fe80::1%eth0'],
    ['date.D1.eventDate', 'DATE', '\u200f12/03/2020\u200f'],
    ['finance.F1.iban', 'ACCOUNT', 'XX'],
    ['finance.F2.creditCardNumber', 'CARD', '12'],
  ];
  for (const [e, t, o] of inputs) {
    const v = gen(e, t, o);
    assert.equal(typeof v, 'string');
    assert.notEqual(v, o, e);
  }
});

test('URLs keep scheme, www and host casing and lose the path', () => {
  fresh(11);
  const v = gen('internet.URL_1.url', 'URL', 'https://www.Acme-Shop.com/orders?id=7');
  assert.match(v, /^https:\/\/www\.\p{Lu}[^/?]*\.[a-z]+$/u, v);
  const w = gen('internet.URL_2.url', 'URL', 'EXAMPLE.ORG/');
  assert.match(w, /^[A-Z0-9-]+\.[A-Z]+\/$/, w);
});

function v4(text) {
  return [...text.matchAll(/(\d+)\.(\d+)\.(\d+)\.(\d+)/g)].map((m) => m.slice(1, 5).map(Number));
}

test('IP ranges stay in one /24 above their start; order, specials, ports and padding are kept', () => {
  draws(1000, (i) => [`internet.IP_${i}.ip`, 'IP', '10.0.0.5 - 9'], (v) => {
    const m = /^(\d+)\.(\d+)\.(\d+)\.(\d+) - (\d+)$/.exec(v);
    assert.ok(m, v);
    assert.ok(Number(m[5]) > Number(m[4]) && Number(m[5]) < 255, v);
  });
  draws(500, (i) => [`internet.IPB_${i}.ip`, 'IP', 'hosts 192.168.1.10, 192.168.1.20:8080 and 192.168.1.0; mask 255.255.255.0 lo 127.0.0.1 010.001.002.003'], (v) => {
    const a = v4(v);
    assert.equal(a.length, 6, v);
    assert.deepEqual(a[0].slice(0, 3), a[1].slice(0, 3));
    assert.deepEqual(a[0].slice(0, 3), a[2].slice(0, 3));
    assert.ok(a[0][3] < a[1][3], v);
    assert.equal(a[2][3], 0);
    assert.match(v, /:8080 and /);
    assert.match(v, / mask 255\.255\.255\.0 lo 127\.0\.0\.1 \d{3}\.\d{3}\.\d{3}\.\d{3}$/);
  });
});

test('two mentions of one IP entity keep their /24 and order', () => {
  fresh(13);
  vf.setSpellings(JSON.stringify({ IP_1: { locale: 'en', spellings: ['10.1.2.50', '10.1.2.40'] } }));
  const a = v4(gen('internet.IP_1.ip', 'IP', '10.1.2.50'))[0];
  const b = v4(gen('internet.IP_1.ip', 'IP', '10.1.2.40'))[0];
  assert.deepEqual(a.slice(0, 3), b.slice(0, 3));
  assert.ok(b[3] < a[3]);
  const six = gen('internet.IP_2.ip', 'IP', '2001:DB8::1:0:5');
  assert.match(six, /^[0-9A-F]{1,4}:[0-9A-F]{1,4}::[1-9A-F][0-9A-F]{0,3}:0:[0-9A-F]{1,4}$/, six);
});

test('the same seed replays every maker; two originals never share a fake', () => {
  const run = () => {
    fresh(77);
    return ['finance.A.iban', 'phone.P.number', 'internet.I.ip', 'id.X.value'].map((e, i) =>
      gen(e, 'ID', ['ES91 2100 0418 4502 0005 1332', '+34 612 345 678', '10.0.0.5', 'AB-12'][i]));
  };
  assert.deepEqual(run(), run());
  fresh(1);
  const seen = new Map();
  for (let i = 0; i < 3000; i++) {
    const o = String(i % 300).padStart(3, '0');
    const v = gen(`id.ID_${o}.value`, 'ID', o);
    assert.notEqual(v, o);
    if (seen.has(v)) assert.equal(seen.get(v), o, `${v} given to ${o} and ${seen.get(v)}`);
    seen.set(v, o);
  }
  assert.equal(vf.generate.exhausted(), '[]');
});

test('when the redraws run out the fake still differs from its original and the entity is reported', () => {
  fresh(2);
  // 100 two-digit originals for 100 two-digit fakes: some must give up.
  for (let i = 0; i < 100; i++) {
    const o = String(i).padStart(2, '0');
    assert.notEqual(gen(`id.ID_${o}.value`, 'ID', o), o);
  }
  const exhausted = JSON.parse(vf.generate.exhausted());
  assert.ok(exhausted.length > 0);
  assert.match(exhausted[0], /^id\.ID_\d\d\.value$/);
  vf.clearCache();
  assert.equal(vf.generate.exhausted(), '[]');
});
