// Writes the name data of the generator script (data/synthetic/names/):
//
// - ranked.json: per locale (es, fr, de, it, da) female and male first names
//   and surnames. Each list begins with a head of the country's commonest
//   names (typed in below, most frequent first), then the names of the
//   locale's own faker-js lists, then those of faker-js's other locales of
//   the same language, then names of the language's hunspell dictionary that
//   faker-js knows as names of one sex (or as surnames) in any locale, then,
//   for surnames only, dictionary words of a surname shape found in the
//   humannames list. Each list is cut at its target size.
// - intl.json and za.json are topped up to their sizes from faker-js's
//   locales (the typed-in entries stay first).
//
//   node tools/synthetic/make_name_data.mjs [hunspell-dir]
//
// The hunspell dictionaries are the Debian packages pinned in
// tools/vlbgen/sources.txt (default folder /usr/share/hunspell).
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { allLocales } from '@faker-js/faker';

const here = dirname(fileURLToPath(import.meta.url));
const names = join(here, '..', '..', 'data', 'synthetic', 'names');
const hunspell = process.argv[2] || '/usr/share/hunspell';
const humannames = new Set(Object.keys(createRequire(import.meta.url)('humannames')));

const HEADS = {
  es: {
    ranked: true,
    female: ['María', 'Carmen', 'Laura', 'Ana', 'Isabel', 'Cristina', 'Marta', 'Lucía', 'Dolores', 'Pilar', 'Elena', 'Sara', 'Paula', 'Raquel', 'Rosa', 'Manuela', 'Mercedes', 'Teresa', 'Beatriz', 'Silvia', 'Julia', 'Patricia', 'Rocío', 'Irene', 'Andrea'],
    male: ['Antonio', 'Manuel', 'José', 'Francisco', 'David', 'Juan', 'Javier', 'Daniel', 'Carlos', 'Jesús', 'Alejandro', 'Miguel', 'Rafael', 'Pedro', 'Pablo', 'Ángel', 'Sergio', 'Fernando', 'Jorge', 'Luis', 'Alberto', 'Álvaro', 'Adrián', 'Diego', 'Raúl'],
    last: ['García', 'Rodríguez', 'González', 'Fernández', 'López', 'Martínez', 'Sánchez', 'Pérez', 'Gómez', 'Martín', 'Jiménez', 'Hernández', 'Ruiz', 'Díaz', 'Moreno', 'Muñoz', 'Álvarez', 'Romero', 'Gutiérrez', 'Alonso', 'Navarro', 'Torres', 'Domínguez', 'Ramos', 'Vázquez'],
  },
  fr: {
    ranked: true,
    female: ['Marie', 'Nathalie', 'Isabelle', 'Sylvie', 'Catherine', 'Françoise', 'Martine', 'Christine', 'Monique', 'Valérie', 'Sophie', 'Sandrine', 'Stéphanie', 'Céline', 'Julie', 'Camille', 'Léa', 'Manon', 'Emma', 'Chloé'],
    male: ['Jean', 'Philippe', 'Michel', 'Alain', 'Patrick', 'Nicolas', 'Christophe', 'Pierre', 'Christian', 'Éric', 'Frédéric', 'Laurent', 'Stéphane', 'David', 'Pascal', 'Daniel', 'Julien', 'Thomas', 'Sébastien', 'Olivier'],
    last: ['Martin', 'Bernard', 'Thomas', 'Petit', 'Robert', 'Richard', 'Durand', 'Dubois', 'Moreau', 'Laurent', 'Simon', 'Michel', 'Lefebvre', 'Leroy', 'Roux', 'David', 'Bertrand', 'Morel', 'Fournier', 'Girard'],
  },
  de: {
    ranked: false,
    female: ['Ursula', 'Monika', 'Petra', 'Elisabeth', 'Sabine', 'Renate', 'Helga', 'Karin', 'Brigitte', 'Ingrid', 'Erika', 'Andrea', 'Gisela', 'Claudia', 'Susanne'],
    male: ['Peter', 'Wolfgang', 'Michael', 'Werner', 'Klaus', 'Thomas', 'Manfred', 'Helmut', 'Jürgen', 'Heinz', 'Gerhard', 'Andreas', 'Hans', 'Josef', 'Günter'],
    last: ['Müller', 'Schmidt', 'Schneider', 'Fischer', 'Weber', 'Meyer', 'Wagner', 'Becker', 'Schulz', 'Hoffmann', 'Schäfer', 'Koch', 'Bauer', 'Richter', 'Klein'],
  },
  it: {
    ranked: false,
    female: ['Maria', 'Anna', 'Giuseppina', 'Rosa', 'Angela', 'Giovanna', 'Teresa', 'Lucia', 'Carmela', 'Caterina', 'Francesca', 'Antonietta', 'Carla', 'Elena', 'Concetta'],
    male: ['Giuseppe', 'Giovanni', 'Antonio', 'Mario', 'Luigi', 'Francesco', 'Angelo', 'Vincenzo', 'Pietro', 'Salvatore', 'Carlo', 'Franco', 'Domenico', 'Bruno', 'Paolo'],
    last: ['Rossi', 'Russo', 'Ferrari', 'Esposito', 'Bianchi', 'Romano', 'Colombo', 'Ricci', 'Marino', 'Greco', 'Bruno', 'Gallo', 'Conti', 'De Luca', 'Mancini'],
  },
  da: {
    ranked: true,
    female: ['Anne', 'Kirsten', 'Mette', 'Hanne', 'Helle', 'Anna', 'Susanne', 'Lene', 'Maria', 'Marianne', 'Lone', 'Camilla', 'Pia', 'Louise', 'Inge'],
    male: ['Peter', 'Michael', 'Lars', 'Jens', 'Thomas', 'Henrik', 'Søren', 'Christian', 'Martin', 'Jan', 'Morten', 'Jesper', 'Anders', 'Niels', 'Mads'],
    last: ['Nielsen', 'Jensen', 'Hansen', 'Pedersen', 'Andersen', 'Christensen', 'Larsen', 'Sørensen', 'Rasmussen', 'Jørgensen', 'Petersen', 'Madsen', 'Kristensen', 'Olsen', 'Thomsen'],
  },
};

const TARGETS = {
  es: { female: 577, male: 599, last: 2500 },
  fr: { female: 794, male: 762, last: 2500 },
  de: { female: 450, male: 450, last: 2500 },
  it: { female: 379, male: 450, last: 2500 },
  da: { female: 355, male: 370, last: 1374 },
};
const VARIANTS = {
  es: ['es', 'es_MX'],
  fr: ['fr', 'fr_BE', 'fr_CH', 'fr_CA', 'fr_LU', 'fr_SN'],
  de: ['de', 'de_AT', 'de_CH'],
  it: ['it'],
  da: ['da'],
};
const DICTIONARY = { es: 'es_ES', fr: 'fr_FR', de: 'de_DE', it: 'it_IT', da: 'da_DK' };
// Endings that make a dictionary word look like a surname of the language.
const SURNAME_SHAPE = {
  es: /(ez|ero|era|edo|ado|ada|ón|és|iz|oz|az|ales|ega|illo|illa|uez|eda|ino|ano|ares|eros|ejo|ijo|ueta|ola|osa|oso)$/,
  fr: /(eau|aud|ault|ier|ard|ot|et|on|in|ac|ès|ez|oux|eux|ent|and|ert|elle|ille|ois|ais)$/,
  de: /(er|mann|berg|stein|feld|hof|bach|dorf|rich|hardt|brand|meier|meyer|mayer|haus|huber|bauer|inger|ing|ke|tz|ow|ert|olt|ahl|ohl|bold|wald|horst|eck|ack|el)$/,
  it: /[ioae]$/,
  da: /(sen|gaard|gård|strup|holm|lund|berg|bjerg|skov|bæk|toft|høj|dal|borg|rup|ved|mose|er|ing|strøm|sø|ø|by|hus)$/,
};

function flat(v) {
  if (!v) return [];
  return Array.isArray(v) ? v : Object.values(v).flat();
}

function single(n) {
  return typeof n === 'string' && n && !/\s/.test(n);
}

// Every faker-js locale's names by sex, and surnames, each with the number
// of locales listing it.
const female = new Map();
const male = new Map();
const surnames = new Map();
for (const d of Object.values(allLocales)) {
  const p = d.person || {};
  const count = (m, list) => {
    for (const n of new Set(list)) if (single(n)) m.set(n, (m.get(n) || 0) + 1);
  };
  count(female, p.first_name?.female || []);
  count(male, p.first_name?.male || []);
  count(surnames, flat(p.last_name));
}
const isFirst = (n) => female.has(n) || male.has(n);

// Place names of every faker-js locale: kept out of the surnames taken from
// the dictionaries.
const places = new Set();
for (const d of Object.values(allLocales)) {
  const l = d.location || {};
  for (const key of ['city_name', 'state', 'country', 'county', 'city_prefix', 'city_suffix', 'street_suffix']) {
    for (const n of flat(l[key])) if (typeof n === 'string') places.add(n);
  }
}

function dictionaryWords(lang) {
  const text = readFileSync(join(hunspell, DICTIONARY[lang] + '.dic'), 'utf8');
  return [...new Set(text.split('\n').map((l) => l.split('/')[0].trim()).filter((w) => /^\p{Lu}\p{Ll}+$/u.test(w)))];
}

function lowerWords(lang) {
  const text = readFileSync(join(hunspell, DICTIONARY[lang] + '.dic'), 'utf8');
  return new Set(text.split('\n').map((l) => l.split('/')[0].trim()).filter((w) => /^\p{Ll}+$/u.test(w)));
}

// By how many locales list it (most first), then alphabetically.
function byCount(list, counts) {
  return [...list].sort((a, b) => (counts.get(b) || 0) - (counts.get(a) || 0) || (a < b ? -1 : 1));
}

function unique(list) {
  return [...new Set(list.filter(single))];
}

const ranked = {};
for (const [lang, head] of Object.entries(HEADS)) {
  const words = dictionaryWords(lang);
  const own = (sex) => VARIANTS[lang].flatMap((v) => allLocales[v].person?.first_name?.[sex] || []);
  const fem = own('female');
  const mal = own('male');
  const femSet = new Set(fem);
  const malSet = new Set(mal);
  // Given names from the dictionary: no place names and no words that the
  // dictionary also has in lower case (common nouns such as "Vela").
  const lower = lowerWords(lang);
  const fit = (w) => !places.has(w) && !lower.has(w.toLowerCase());
  const dictFemale = byCount(words.filter((w) => female.has(w) && !male.has(w) && fit(w)), female);
  const dictMale = byCount(words.filter((w) => male.has(w) && !female.has(w) && fit(w)), male);
  const lists = {
    female: unique([...head.female, ...fem.filter((n) => !malSet.has(n)), ...dictFemale]),
    male: unique([...head.male, ...mal.filter((n) => !femSet.has(n)), ...dictMale]),
  };
  const ownLast = VARIANTS[lang].flatMap((v) => flat(allLocales[v].person?.last_name));
  const shape = SURNAME_SHAPE[lang];
  const shaped = (w) => shape.test(w.toLowerCase());
  const dictLast = byCount(words.filter((w) => surnames.has(w) && !isFirst(w) && !places.has(w)), surnames);
  const hnLast = words.filter((w) => humannames.has(w) && !surnames.has(w) && !isFirst(w) && !places.has(w) && shaped(w)).sort();
  // Words of the language's surname shape first, so that the cut drops the
  // other languages' surnames.
  lists.last = unique([...head.last, ...ownLast, ...dictLast.filter(shaped), ...hnLast, ...dictLast.filter((w) => !shaped(w))]);
  ranked[lang] = { ranked: head.ranked };
  for (const part of ['female', 'male', 'last']) ranked[lang][part] = lists[part].slice(0, TARGETS[lang][part]);
}
writeFileSync(join(names, 'ranked.json'), JSON.stringify(ranked, null, 1) + '\n');

// Tops a typed-in list up to size with new names of the given locales.
function topUp(list, size, locales, pick, other) {
  const have = new Set(list.map((n) => n.toLowerCase()));
  const out = [...list];
  for (const loc of locales) {
    for (const n of pick(allLocales[loc].person || {})) {
      if (out.length >= size) return out.slice(0, size);
      const low = n.toLowerCase();
      if (!single(n) || have.has(low) || !/^[a-z\u00e0-\u00ff'-]+$/i.test(n) || (other && other(n))) continue;
      have.add(low);
      out.push(n);
    }
  }
  return out.slice(0, size);
}

const intl = JSON.parse(readFileSync(join(names, 'intl.json'), 'utf8'));
const INTL_LOCALES = ['en_IN', 'en_NG', 'en_GH', 'yo_NG', 'tr', 'id_ID', 'vi', 'az', 'uz_UZ_latin', 'ro_MD', 'en_HK', 'zu_ZA'];
intl.female = topUp(intl.female, 345, INTL_LOCALES, (p) => p.first_name?.female || [], (n) => male.has(n)).map((n) => n.toLowerCase());
intl.male = topUp(intl.male, 282, INTL_LOCALES, (p) => p.first_name?.male || [], (n) => female.has(n)).map((n) => n.toLowerCase());
writeFileSync(join(names, 'intl.json'), JSON.stringify(intl, null, 1) + '\n');

const za = JSON.parse(readFileSync(join(names, 'za.json'), 'utf8'));
const ZA_SIZES = {
  african: [93, 90, 122, ['zu_ZA']], afrikaans: [67, 68, 95, ['af_ZA']], english: [69, 64, 76, ['en_ZA']], indian: [30, 26, 32, ['en_IN']],
};
for (const [origin, [m, f, l, locs]] of Object.entries(ZA_SIZES)) {
  const o = za.origins[origin];
  o.male = topUp(o.male, m, locs, (p) => p.first_name?.male || []);
  o.female = topUp(o.female, f, locs, (p) => p.first_name?.female || []);
  o.last = topUp(o.last, l, locs, (p) => flat(p.last_name));
}
writeFileSync(join(names, 'za.json'), JSON.stringify(za, null, 1) + '\n');

for (const [k, v] of Object.entries(ranked)) console.log(k, v.female.length, v.male.length, v.last.length);
console.log('intl', intl.female.length, intl.male.length);
for (const [k, v] of Object.entries(za.origins)) console.log('za', k, v.male.length, v.female.length, v.last.length);
