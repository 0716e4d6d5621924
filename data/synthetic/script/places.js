// Places: the location record of an entity, from the locale's place table
// (city, region and postal prefix rows) or from faker-js.
import { fakerFor, resolveLocale, packLocale } from './locales.js';
import { places } from './packs.js';
import { state, cachedValue } from './state.js';
import { pickChar, pickOne } from './pattern.js';

function placeKey(id, locale) {
  if (!state.places || String(id).includes('~free')) return null;
  const pack = packLocale(locale);
  if (pack && places.tables[pack]) return pack;
  const key = resolveLocale(locale);
  return places.tables[key] ? key : null;
}

function postalCode(f, pattern, prefix) {
  if (pattern === 'uk') {
    return prefix + ' ' + f.string.numeric(1) + pickChar(f, 'ABDEFGHJLNPQRSTUWXYZ') + pickChar(f, 'ABDEFGHJLNPQRSTUWXYZ');
  }
  let k = 0;
  let out = '';
  for (const ch of pattern) {
    if (ch !== '#') out += ch;
    else if (k < prefix.length) out += prefix[k++];
    else out += f.string.numeric(1);
  }
  return out;
}

export function locationValues(id, locale) {
  const key = placeKey(id, locale);
  return cachedValue(key ? 'location@' + key : 'location', locale, id, () => {
    const f = fakerFor(locale);
    const rec = { streetAddress: f.location.streetAddress(), country: f.location.country() };
    if (key) {
      const rows = places.tables[key];
      const row = pickOne(f, rows);
      const za = key === 'en_za' || key === 'af_za';
      rec.city = row[0];
      rec.state = row[2];
      rec.zipCode = za ? row[1] : postalCode(f, places.postal[key], row[1]);
      if (za) rec.suburb = row[3];
    } else {
      rec.city = f.location.city();
      rec.state = f.location.state();
      rec.zipCode = f.location.zipCode();
    }
    const country = key ? places.country[key] : rec.country;
    if (rec.suburb) {
      rec.localAddress = `${rec.streetAddress}, ${rec.suburb}, ${rec.city}, ${rec.zipCode}`;
    } else {
      rec.localAddress = `${rec.streetAddress}, ${rec.zipCode} ${rec.city}`;
    }
    rec.fullAddress = `${rec.localAddress}, ${country}`;
    return rec;
  });
}
