// Writes the name, place and organisation pools of the 13 locales that the
// training documents are built from, drawn from the project's faker with a
// fixed seed:  node tools/ner/pools.mjs > pools.json
import * as F from '@faker-js/faker';

const locales = {
  en_US: F.fakerEN_US, en_GB: F.fakerEN_GB, en_ZA: F.fakerEN_ZA, es_ES: F.fakerES,
  es_MX: F.fakerES_MX, pt_PT: F.fakerPT_PT, pt_BR: F.fakerPT_BR, fr_FR: F.fakerFR,
  de_DE: F.fakerDE, it_IT: F.fakerIT, sv_SE: F.fakerSV, nl_NL: F.fakerNL, da_DK: F.fakerDA,
};

function draw(f, fn, n) {
  const seen = new Set();
  for (let i = 0; i < n * 4 && seen.size < n; i++) {
    try { seen.add(fn(f)); } catch { break; }
  }
  return [...seen].sort();
}

const out = {};
for (const [loc, f] of Object.entries(locales)) {
  f.seed(61);
  out[loc] = {
    female: draw(f, (x) => x.person.firstName('female'), 400),
    male: draw(f, (x) => x.person.firstName('male'), 400),
    last: draw(f, (x) => x.person.lastName(), 800),
    city: draw(f, (x) => x.location.city(), 300),
    street: draw(f, (x) => x.location.street(), 300),
    company: draw(f, (x) => x.company.name(), 300),
    job: draw(f, (x) => x.person.jobTitle(), 100),
  };
}
process.stdout.write(JSON.stringify(out, null, 0) + '\n');
