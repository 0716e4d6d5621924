// Writes data/synthetic/names/ranked.json: per locale, female and male first
// names and surnames, most frequent first. The heads are the commonest names
// of each country as published by its statistics office (typed in); the
// rest follows in faker-js's own order for that locale.
//
//   node tools/synthetic/make_ranked_lists.mjs
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { es, fr, de, it, da } from '@faker-js/faker';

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

const LOCALES = { es, fr, de, it, da };

function merged(head, tail) {
  return [...new Set([...head, ...(tail || [])])];
}

const out = {};
for (const [key, head] of Object.entries(HEADS)) {
  const person = LOCALES[key].person;
  out[key] = {
    ranked: head.ranked,
    female: merged(head.female, person.first_name.female),
    male: merged(head.male, person.first_name.male),
    last: merged(head.last, person.last_name.generic),
  };
}

const here = dirname(fileURLToPath(import.meta.url));
const target = join(here, '..', '..', 'data', 'synthetic', 'names', 'ranked.json');
writeFileSync(target, JSON.stringify(out, null, 1) + '\n');
for (const [k, v] of Object.entries(out)) console.log(k, v.female.length, v.male.length, v.last.length);
