"""Generated training documents in the shapes the detector meets: letters,
e-mails, chats with speaker labels, forms, CVs, minutes with initials and
tables flattened to text, in the 13 locales. Names, places and organisations
come from the project's generator (pools.json, written by pools.mjs) and its
name lists; a fixed share of every pool is kept out of training (held_out)."""

import hashlib
import random

LANG = {"en_US": "en", "en_GB": "en", "en_ZA": "en", "es_ES": "es", "es_MX": "es",
        "pt_PT": "pt", "pt_BR": "pt", "fr_FR": "fr", "de_DE": "de", "it_IT": "it",
        "sv_SE": "sv", "nl_NL": "nl", "da_DK": "da"}

# Per language: dear, regards, subject, name, born, address, employer, minutes,
# present, tasks, experience, meeting phrase, sentence with a person and a
# place, sentence with an organisation, plain sentences without names.
WORDS = {
    "en": ["Dear", "Kind regards", "Subject", "Name", "Date of birth", "Address", "Employer",
           "Minutes of the meeting", "Present", "Actions", "Experience", "thanks everyone",
           "{P} moved to {L} last spring and still works with us.",
           "We have forwarded your request to {O}.",
           ["Please see art. 5 of the contract.", "The barman said the order was late.",
            "The invoice is attached.", "Let me know if anything is missing.",
            "The meeting is postponed to next week.", "See https://example.org/orders?id=88412093."]],
    "es": ["Estimado", "Atentamente", "Asunto", "Nombre", "Fecha de nacimiento", "Dirección",
           "Empresa", "Acta de la reunión", "Asistentes", "Tareas", "Experiencia",
           "gracias a todos", "{P} se mudó a {L} el año pasado.",
           "Hemos enviado su solicitud a {O}.",
           ["Según el art. 5 de la ley, el plazo es de diez días.", "El barman cerró el local.",
            "Adjunto la factura.", "La reunión se aplaza a la semana que viene."]],
    "pt": ["Prezado", "Atenciosamente", "Assunto", "Nome", "Data de nascimento", "Morada",
           "Empresa", "Ata da reunião", "Presentes", "Tarefas", "Experiência", "obrigado a todos",
           "{P} mudou-se para {L} no ano passado.", "Encaminhámos o seu pedido para {O}.",
           ["Nos termos do art. 5º da Lei, o prazo é de dez dias.",
            "A dona da casa abriu a porta.", "Segue em anexo a fatura.",
            "O réu foi condenado nos termos do art. 121 do Código Penal."]],
    "fr": ["Madame, Monsieur", "Cordialement", "Objet", "Nom", "Date de naissance", "Adresse",
           "Employeur", "Compte rendu de la réunion", "Présents", "Actions", "Expérience",
           "merci à tous", "{P} a déménagé à {L} l'an dernier.",
           "Nous avons transmis votre demande à {O}.",
           ["Conformément à l'art. 5 du contrat, le délai est d'un mois.",
            "Veuillez trouver ci-joint la facture.", "La réunion est reportée."]],
    "de": ["Sehr geehrte Frau", "Mit freundlichen Grüßen", "Betreff", "Name", "Geburtsdatum",
           "Anschrift", "Arbeitgeber", "Protokoll der Sitzung", "Anwesend", "Aufgaben",
           "Berufserfahrung", "danke an alle", "{P} ist letztes Jahr nach {L} gezogen.",
           "Wir haben Ihre Anfrage an {O} weitergeleitet.",
           ["Gemäß Art. 5 des Vertrags gilt eine Frist von zehn Tagen.",
            "Die Rechnung liegt bei.", "Die Sitzung wird verschoben."]],
    "it": ["Gentile", "Cordiali saluti", "Oggetto", "Nome", "Data di nascita", "Indirizzo",
           "Datore di lavoro", "Verbale della riunione", "Presenti", "Compiti", "Esperienza",
           "grazie a tutti", "{P} si è trasferito a {L} l'anno scorso.",
           "Abbiamo inoltrato la sua richiesta a {O}.",
           ["Ai sensi dell'art. 5 del contratto il termine è di dieci giorni.",
            "In allegato la fattura.", "La riunione è rinviata alla prossima settimana."]],
    "sv": ["Hej", "Med vänliga hälsningar", "Ämne", "Namn", "Födelsedatum", "Adress",
           "Arbetsgivare", "Protokoll från mötet", "Närvarande", "Uppgifter", "Erfarenhet",
           "tack alla", "{P} flyttade till {L} förra året.",
           "Vi har skickat din förfrågan till {O}.",
           ["Enligt art. 5 i avtalet gäller tio dagar.", "Fakturan bifogas.",
            "Mötet skjuts upp till nästa vecka."]],
    "nl": ["Beste", "Met vriendelijke groet", "Onderwerp", "Naam", "Geboortedatum", "Adres",
           "Werkgever", "Notulen van de vergadering", "Aanwezig", "Actiepunten", "Werkervaring",
           "bedankt allemaal", "{P} is vorig jaar naar {L} verhuisd.",
           "Wij hebben uw verzoek doorgestuurd naar {O}.",
           ["Volgens art. 5 van het contract geldt een termijn van tien dagen.",
            "De factuur zit in de bijlage.", "De vergadering is uitgesteld."]],
    "da": ["Kære", "Med venlig hilsen", "Emne", "Navn", "Fødselsdato", "Adresse",
           "Arbejdsgiver", "Referat af mødet", "Til stede", "Opgaver", "Erfaring",
           "tak til alle", "{P} flyttede til {L} sidste år.",
           "Vi har sendt din henvendelse videre til {O}.",
           ["Efter art. 5 i kontrakten gælder ti dage.", "Fakturaen er vedhæftet.",
            "Mødet er udsat til næste uge."]],
}


def held_out(value):
    """Whether a pool value is kept out of training (a quarter of them)."""
    return hashlib.sha256(value.encode("utf-8")).digest()[0] >= 0xC0


class Doc:
    def __init__(self):
        self.text = []
        self.size = 0
        self.spans = []

    def add(self, s, typ=None):
        if typ:
            self.spans.append((self.size, self.size + len(s), typ))
        self.text.append(s)
        self.size += len(s)
        return self

    def fill(self, template, values):
        """Adds template with {P}, {L}, {O} replaced by the given values."""
        rest = template
        while "{" in rest:
            i = rest.index("{")
            self.add(rest[:i])
            key = rest[i + 1]
            self.add(values[key], {"P": "PER", "L": "LOC", "O": "ORG"}[key])
            rest = rest[i + 3:]
        return self.add(rest)

    def done(self):
        return "".join(self.text), self.spans


class Maker:
    def __init__(self, pools, ranked, places, dev, seed):
        self.r = random.Random(seed)
        self.p = {}
        for loc, v in pools.items():
            lang = LANG[loc]
            given = v["female"] + v["male"]
            last = list(v["last"])
            if lang in ranked:
                given += ranked[lang].get("female", [])[:300] + ranked[lang].get("male", [])[:300]
                last += ranked[lang].get("last", [])[:500]
            city = list(v["city"]) + [row[0] for row in places.get(loc.lower(), places.get(lang, []))]
            keep = lambda xs: sorted(set(x for x in xs if isinstance(x, str) and x and held_out(x) == dev))
            self.p[loc] = {"given": keep(given), "last": keep(last), "city": keep(city),
                           "street": keep(v["street"]), "company": keep(v["company"]),
                           "job": v["job"]}

    def pick(self, loc, key):
        return self.r.choice(self.p[loc][key])

    def person(self, loc):
        g, s = self.pick(loc, "given"), self.pick(loc, "last")
        k = self.r.random()
        if k < 0.15:
            return s + ", " + g
        if k < 0.25:
            return g[0] + ". " + s
        if k < 0.35:
            return g + " " + self.pick(loc, "given") + " " + s
        return g + " " + s

    def date(self):
        return "%02d.%02d.%d" % (self.r.randint(1, 28), self.r.randint(1, 12), self.r.randint(1950, 2024))

    def sentence(self, d, loc):
        w = WORDS[LANG[loc]]
        k = self.r.random()
        if k < 0.35:
            d.fill(w[12], {"P": self.person(loc), "L": self.pick(loc, "city")})
        elif k < 0.6:
            d.fill(w[13], {"O": self.pick(loc, "company")})
        else:
            d.add(self.r.choice(w[14]))

    def doc(self, loc):
        w = WORDS[LANG[loc]]
        d = Doc()
        shape = self.r.randrange(7)
        if shape == 0:  # letter
            d.add(self.pick(loc, "city"), "LOC").add(", " + self.date() + "\n\n" + w[0] + " ")
            d.add(self.pick(loc, "last"), "PER").add(",\n\n")
            for _ in range(self.r.randint(1, 3)):
                self.sentence(d, loc)
                d.add(" ")
            d.add("\n\n" + w[1] + "\n").add(self.person(loc), "PER").add("\n" + self.pick(loc, "job") + ", ")
            d.add(self.pick(loc, "company"), "ORG").add("\n")
        elif shape == 1:  # e-mail
            g, s = self.pick(loc, "given"), self.pick(loc, "last")
            d.add("From: ").add(g + " " + s, "PER").add(" <" + "mail" + str(self.r.randint(1, 99)) + "@example.com>\n")
            d.add(w[2] + ": " + self.pick(loc, "job") + "\n\n" + w[0] + " ").add(self.pick(loc, "given"), "PER").add(",\n")
            self.sentence(d, loc)
            d.add("\n\n").add(g, "PER").add("\n")
        elif shape == 2:  # chat
            people = [self.pick(loc, "given") for _ in range(2)]
            for i in range(self.r.randint(2, 5)):
                d.add("[%02d:%02d] " % (self.r.randint(8, 20), self.r.randint(0, 59)))
                d.add(people[i % 2], "PER").add(": ")
                if self.r.random() < 0.5:
                    self.sentence(d, loc)
                else:
                    d.add(w[11])
                d.add("\n")
        elif shape == 3:  # form
            d.add(w[3] + ": ").add(self.person(loc), "PER").add("\n" + w[4] + ": " + self.date() + "\n")
            d.add(w[5] + ": " + self.pick(loc, "street") + " " + str(self.r.randint(1, 200)) + ", ")
            d.add(str(self.r.randint(1000, 99999)) + " ").add(self.pick(loc, "city"), "LOC").add("\n")
            d.add(w[6] + ": ").add(self.pick(loc, "company"), "ORG").add("\n")
        elif shape == 4:  # CV
            d.add(self.person(loc), "PER").add("\n").add(self.pick(loc, "city"), "LOC").add("\n\n" + w[10] + "\n")
            for _ in range(self.r.randint(1, 3)):
                y = self.r.randint(1990, 2020)
                d.add("%d–%d %s, " % (y, y + self.r.randint(1, 4), self.pick(loc, "job")))
                d.add(self.pick(loc, "company"), "ORG").add(", ").add(self.pick(loc, "city"), "LOC").add("\n")
        elif shape == 5:  # minutes with initials
            d.add(w[7] + " " + self.date() + "\n" + w[8] + ": ")
            inits = []
            for i in range(self.r.randint(2, 4)):
                g, s = self.pick(loc, "given"), self.pick(loc, "last")
                ini = g[0] + s[0]
                inits.append(ini if self.r.random() < 0.5 else g[0] + "." + s[0] + ".")
                d.add(", " if i else "").add(g + " " + s, "PER").add(" (").add(ini, "PER").add(")")
            d.add("\n" + w[9] + ": ")
            for i, ini in enumerate(inits):
                d.add("; " if i else "").add(ini, "PER").add(" – " + self.pick(loc, "job"))
            d.add("\n")
        else:  # table flattened to text
            sep = self.r.choice(["\t", " | ", ";"])
            d.add(sep.join([w[3], w[5], w[6]]) + "\n")
            for _ in range(self.r.randint(2, 5)):
                d.add(self.person(loc), "PER").add(sep).add(self.pick(loc, "city"), "LOC").add(sep)
                d.add(self.pick(loc, "company"), "ORG").add("\n")
        return d.done()
