// The system's own name and place data, and the two South African packs
// laid over faker-js's en_ZA and af_ZA definitions.
import packsData from '../names/packs.json' with { type: 'json' };
import rankedData from '../names/ranked.json' with { type: 'json' };
import zaData from '../names/za.json' with { type: 'json' };
import intlData from '../names/intl.json' with { type: 'json' };
import unisexData from '../names/unisex.json' with { type: 'json' };
import placesData from '../names/places.json' with { type: 'json' };
import { fold } from './text.js';

export const ownPacks = packsData;
export const rankedLists = rankedData;
export const za = zaData;
export const intlNames = intlData;
export const unisexByFamily = unisexData;
// The Afrikaans place rows are the South African rows with these names
// translated.
const AF_PLACE_NAMES = {
  'Cape Town': 'Kaapstad', 'Western Cape': 'Wes-Kaap', 'Eastern Cape': 'Oos-Kaap', 'Northern Cape': 'Noord-Kaap',
  'Free State': 'Vrystaat', 'North West': 'Noordwes', 'East London': 'Oos-Londen', 'Durban North': 'Durban-Noord',
};
placesData.tables.af_za = placesData.tables.en_za.map((row) => row.map((cell) => AF_PLACE_NAMES[cell] ?? cell));
export const places = placesData;

export const ZA_ORIGINS = ['african', 'afrikaans', 'english', 'indian'];

function unique(list) {
  return [...new Set(list)];
}

// The South African unisex set: the list plus every male name (any origin)
// that also occurs, folded, as a female name of any origin.
const femaleFolded = new Set();
for (const o of ZA_ORIGINS) for (const n of za.origins[o].female) femaleFolded.add(fold(n));
const unisexMale = [];
for (const o of ZA_ORIGINS) for (const n of za.origins[o].male) if (femaleFolded.has(fold(n))) unisexMale.push(n);
export const zaUnisexNames = unique([...za.unisex, ...unisexMale]);
export const zaUnisexSet = new Set(zaUnisexNames.map(fold));

function zaPerson(order) {
  const pick = (sex) => unique(order.flatMap((o) => za.origins[o][sex])).filter((n) => !zaUnisexSet.has(fold(n)));
  return {
    first_name: { female: pick('female'), male: pick('male'), generic: zaUnisexNames },
    last_name: { generic: unique(order.flatMap((o) => za.origins[o].last)) },
    last_name_pattern: { generic: [{ value: '{{person.last_name.generic}}', weight: 1 }] },
  };
}

const phone = { format: za.phone };

export const zaEnglishPack = {
  person: zaPerson(['african', 'afrikaans', 'english', 'indian']),
  location: {
    building_number: ['#', '##', '###'],
    street_suffix: ['Street', 'Street', 'Road', 'Road', 'Avenue', 'Drive', 'Crescent', 'Lane', 'Close', 'Way', 'Place'],
    za_street: za.streets,
    street_pattern: ['{{location.za_street}} {{location.street_suffix}}', '{{person.last_name.generic}} {{location.street_suffix}}'],
    postcode: ['####'],
  },
  phone_number: phone,
  company: {
    legal_entity_type: ['(Pty) Ltd', 'CC'],
    za_trade: ['Trading', 'Holdings', 'Investments', 'Logistics', 'Engineering', 'Construction', 'Properties', 'Consulting', 'Motors', 'Projects'],
    name_pattern: [
      '{{person.last_name.generic}} (Pty) Ltd',
      '{{person.last_name.generic}} {{company.za_trade}} (Pty) Ltd',
      '{{person.last_name.generic}} & {{person.last_name.generic}} (Pty) Ltd',
      '{{person.last_name.generic}} {{company.za_trade}} CC',
    ],
  },
};

export const zaAfrikaansPack = {
  person: zaPerson(['afrikaans', 'african', 'english', 'indian']),
  location: {
    street_suffix: ['straat', 'straat', 'weg', 'laan', 'rylaan', 'singel'],
    za_af_street: za.afStreets,
    street_pattern: ['{{person.last_name.generic}}{{location.street_suffix}}', '{{location.za_af_street}}{{location.street_suffix}}'],
  },
  phone_number: phone,
  company: {
    legal_entity_type: ['(Edms) Bpk', 'BK'],
    za_trade: ['Beleggings', 'Eiendomme', 'Boerdery', 'Vervoer', 'Konstruksie', 'Ingenieurs', 'Handel'],
    name_pattern: [
      '{{person.last_name.generic}} (Edms) Bpk',
      '{{person.last_name.generic}} {{company.za_trade}} (Edms) Bpk',
      '{{person.last_name.generic}} & {{person.last_name.generic}} (Edms) Bpk',
      '{{person.last_name.generic}} {{company.za_trade}} BK',
    ],
  },
};
