/*
 * Holds the built-in column labels: how a header or a cell value is recognised as a kind of data,
 * and the JavaScript that makes a replacement for it. The rows of kLabels are plain text; Build
 * turns them into ColumnLabel objects with compiled RE2 expressions, in table order, the first
 * time Labels is called. LabelByID and LabelType search that one list. The header expressions are
 * written for text as normalizeHeader leaves it: lower case, accents folded, single blanks between
 * words.
 */
#include "tabular/labels.h"

#include <array>

#include <re2/re2.h>

namespace velisk::tabular {

namespace {

// One row of the table. The rows name their fields, and C++ wants such initializers in the order
// of declaration, so moving a field here means reordering the rows; fields with a default may be
// left out.
struct LabelSpec {
  std::string_view id;
  // Class shared by several labels. "NAME" also steers code: KnownValues::Learn looks for the
  // parts of a value only when its label has this type.
  std::string_view type;
  // Alternatives for a whole header, without anchors, which Whole adds. Letters that accentFold
  // leaves alone are spelled as they are, hence "fødselsdato" but "direccion".
  std::string_view header_words;
  std::string_view name_part = {};
  // No row has both a validator and a value_pattern; the address, city, passport and company rows
  // have neither, which leaves the header as their only clue here.
  std::string_view validator = {};
  // Compiled as it stands, so each pattern brings its own ^ and $. Patterns overlap: "2024-01-15"
  // fits both the phone and the birthdate pattern, so a match alone does not settle the label.
  std::string_view value_pattern = {};
  bool strong = false;
  // Source of a function that takes ctx and returns the new cell. The iban snippet falls back to a
  // country of faker's choice when faker rejects the original's first two letters. The za_id
  // snippet moves the year back by up to five, wrapping 02 to 97, and draws days up to 28, which
  // every month has. In za_company_reg only the fifth to tenth digits change, so "2015/123456/07"
  // keeps "2015" and "07".
  std::string_view snippet = {};
  std::string_view out_type = {};
};

// Becomes the RolePattern of person/full_name. The words are spelled as after folding: "nin[oa]s?"
// fits "niños" once it is "ninos", while "forældre" keeps its æ. Adjacent literals are joined as
// they are, so a word runs on into the next piece unless a "|" stands between them.
constexpr std::string_view kRoleWords =
    "madres?|padres?|tutor(a|as|es)?|progenitor(a|as|es)?|alumn[oa]s?|hij[oa]s?|nin[oa]s?|soci[oa]"
    "s?|"
    "miembros?|asistentes?|participantes?|conyuges?|parejas?|beneficiari[oa]s?|asegurad[oa]s?|"
    "tomador(a|es)?|propietari[oa]s?|inquilin[oa]s?|arrendatari[oa]s?|interesad[oa]s?|solicitantes?"
    "|"
    "firmantes?|testigos?|representantes?|responsables?|apoderad[oa]s?|parents?|mothers?|fathers?|"
    "guardians?|students?|pupils?|child|children|members?|spouses?|tenants?|owners?|holders?|"
    "insured|"
    "beneficiar(y|ies)|applicants?|signator(y|ies)|witness(es)?|pares?|mares?|fill(a|s|es)?|"
    "alumnes?|"
    "socis?|socies|persona|person|nomes|mutter|vater|eltern(teil)?|kunden?|mitglied(er)?|"
    "mitarbeiter(in)?|schuler(in)?|mere|pere|eleves?|adherents?|salarie(e)?s?|genitori?|alunn[oa]|"
    "student[ei]|dipendenti?|mor|far|forældre|forælder|elev(er)?|medlem(mer)?|kunder?|"
    "medarbejder(e)?";

// The South African tax reference and VAT number share one check-digit rule.
constexpr std::string_view kZaTenDigitSnippet =
    R"JS((ctx) => { const o = String(ctx.value), d = o.replace(/\D/g, ""); if (d.length !== 10) return ctx.helpers.samePattern(o); const b = d[0] + ctx.faker.string.numeric(8); let t = 0; for (let i = 0; i < 9; i++) { let x = Number(b[i]); if (i % 2 === 0) { x *= 2; if (x > 9) x -= 9; } t += x; } const f = b + (10 - t % 10) % 10; let i = 0; return o.replace(/\d/g, () => f[i++]); })JS";

// The size must equal the number of rows: too few rows would leave empty ones at the end, whose
// header expression ^()$ matches an empty header. Some snippets compute a check character. In
// es_dni the number modulo 23 picks a letter: 12345678 leaves 14, which is "Z". In za_id,
// za_tax_ref and za_vat every second digit is doubled so that the last base digit is among them,
// hence the different parity for twelve and nine digits. Base 123456789 sums to 43 and gets 7; the
// outer % 10 turns 10 into 0.
const std::array<LabelSpec, 23> kLabels = {{
    {.id = "identifier/email",
     .type = "EMAIL",
     .header_words =
         "e ?mail|e ?mail ?adresse|mailadresse|correo( electronico)?|correu( electronic)?|"
         "courriel|posta elettronica",
     .value_pattern = R"((?i)^[^@\s]+@[^@\s]+\.[a-z]{2,}$)",
     .strong = true,
     .snippet = "(ctx) => ctx.helpers.email(ctx.value)"},
    {.id = "identifier/es_dni",
     .type = "ID",
     .header_words = "dni|nif|dni nif|documento( de identidad)?|document( d identitat)?",
     .validator = "es_dni",
     .snippet =
         R"JS((ctx) => { const n = ctx.faker.string.numeric(8); return n + "TRWAGMYFPDXBNJZSQVHLCKE"[Number(n) % 23]; })JS"},
    {.id = "identifier/es_nie",
     .type = "ID",
     .header_words = "nie",
     .validator = "es_nie",
     .snippet =
         R"JS((ctx) => { const p = "XYZ"[ctx.faker.number.int({ max: 2 })]; const n = ctx.faker.string.numeric(7); return p + n + "TRWAGMYFPDXBNJZSQVHLCKE"[({X:0,Y:1,Z:2}[p] * 10000000 + Number(n)) % 23]; })JS"},
    {.id = "finance/iban",
     .type = "ACCOUNT",
     .header_words = "iban|cuenta( bancaria)?|compte( bancari)?|numero de cuenta|account( "
                     "number)?|bank account",
     .validator = "iban",
     .snippet =
         R"JS((ctx) => { try { return ctx.faker.finance.iban({ countryCode: ctx.value.replace(/\s/g, "").slice(0, 2) }); } catch (e) { return ctx.faker.finance.iban(); } })JS"},
    {.id = "finance/credit_card",
     .type = "CARD",
     .header_words = "(credit )?card( number)?|tarjeta( de credito)?|targeta|pan",
     .validator = "credit_card",
     .snippet = "(ctx) => ctx.faker.finance.creditCardNumber()"},
    {.id = "identifier/us_ssn",
     .type = "ID",
     .header_words = "ssn|social security( number)?",
     .validator = "us_ssn",
     .snippet = "(ctx) => ctx.helpers.samePattern(ctx.value)"},
    {.id = "identifier/za_id",
     .type = "ID",
     .header_words =
         "(sa |rsa )?id (number|no|nr)|(sa |rsa )?identity (number|no|document)|id ?nommer|"
         "identiteitsnommer|identiteits nommer|identiteitsdokument( nommer)?",
     .validator = "za_id",
     .snippet =
         R"JS((ctx) => { const o = String(ctx.value), d = o.replace(/\D/g, ""); if (d.length !== 13) return ctx.helpers.samePattern(o); const p = (n, w) => String(n).padStart(w, "0"); const b = p((Number(d.slice(0, 2)) + 100 - ctx.faker.number.int({ max: 5 })) % 100, 2) + p(ctx.faker.number.int({ min: 1, max: 12 }), 2) + p(ctx.faker.number.int({ min: 1, max: 28 }), 2) + p((d[6] >= "5" ? 5000 : 0) + ctx.faker.number.int({ max: 4999 }), 4) + d[10] + d[11]; let t = 0; for (let i = 0; i < 12; i++) { let x = Number(b[i]); if (i % 2) { x *= 2; if (x > 9) x -= 9; } t += x; } const f = b + (10 - t % 10) % 10; let i = 0; return o.replace(/\d/g, () => f[i++]); })JS"},
    {.id = "identifier/za_tax_ref",
     .type = "ID",
     .header_words = "(sars |income )?tax (number|no|nr|ref|reference)( number| no| nr)?|"
                     "income tax( number| no| reference)?|belastingnommer|belasting nommer|"
                     "belastingverwysingsnommer|inkomstebelastingnommer|"
                     "inkomstebelasting( nommer| verwysingsnommer)?",
     .validator = "za_tax_ref",
     .snippet = kZaTenDigitSnippet},
    {.id = "identifier/za_vat",
     .type = "ID",
     .header_words =
         "vat (number|no|nr|reg|registration)( number| no| nr)?|btw ?nommer|btw (no|nr)|"
         "btw registrasienommer",
     .validator = "za_vat",
     .snippet = kZaTenDigitSnippet},
    {.id = "identifier/za_company_reg",
     .type = "ID",
     .header_words =
         "(company |cipc |enterprise )?(registration|reg) (number|no|nr)|company registration|"
         "company reg|enterprise number|registrasienommer|registrasie nommer|"
         "maatskappy registrasienommer|cipc( number| no)?",
     .validator = "za_company_reg",
     .snippet =
         R"JS((ctx) => { const o = String(ctx.value); let i = 0; return o.replace(/\d/g, (c) => (++i > 4 && i <= 10 ? String(ctx.faker.number.int({ max: 9 })) : c)); })JS"},
    {.id = "identifier/phone",
     .type = "PHONE",
     .header_words =
         "phone( number)?|telephone|telefono|telefon|tel|movil|mobil|mobile( phone)?|celular|"
         "cell( phone| number| no)?|cellphone( number)?|selfoon( nommer)?|selfoonnommer|"
         "telefoon( nommer)?|telefoonnommer|sel( nommer| no)?|numero de telefono|telf|tlf|"
         "telefonnummer|mobilnummer|mobiltelefon|handy|cellulare|portable|numero di telefono",
     .value_pattern = R"(^\+?[0-9][0-9 ()./-]{6,19}$)",
     .snippet = "(ctx) => ctx.helpers.phone(ctx.value)"},
    {.id = "person/first_name",
     .type = "NAME",
     .header_words =
         "first ?names?|given names?|forenames?|prenoms?|vornamen?|fornavne?|nombre de pila|"
         "nom de pila",
     .name_part = "first",
     .value_pattern = R"(^\p{Lu}[\p{L}'-]+$)",
     .snippet = R"JS((ctx) => ctx.helpers.name(ctx.value, "first"))JS"},
    {.id = "person/last_name",
     .type = "NAME",
     .header_words =
         "last ?names?|surnames?|family names?|apellidos?|cognoms?|nachnamen?|familienname|"
         "zuname|efternavne?|cognomi?|nom de famille|sobrenomes?|primer apellido|"
         "segundo apellido",
     .name_part = "last",
     .value_pattern = R"(^\p{Lu}[\p{L}' -]+$)",
     .snippet = R"JS((ctx) => ctx.helpers.name(ctx.value, "last"))JS"},
    {.id = "person/full_name",
     .type = "NAME",
     .header_words =
         "(full |complete )?names?|nombres?( completo| y apellidos)?|"
         "nom( complet| i cognoms| et prenom| prenom)?|nome( completo| e cognome)?|navn|"
         "fulde navn|vollstandiger name|cliente?|client|empleado|employee|paciente|patient|"
         "titular|contact(o)?( name)?|user|usuario|usuari",
     .name_part = "full",
     .value_pattern = R"(^\p{Lu}[\p{L}'.-]+( \p{Lu}[\p{L}'.-]+){1,3}$)",
     .snippet = "(ctx) => ctx.helpers.name(ctx.value)"},
    {.id = "person/birthdate",
     .type = "DATE",
     .header_words =
         "birth ?date|date of birth|dob|fecha( de)? nacimiento|data( de)? naixement|birthday|"
         "geburtsdatum|geburtstag|date de naissance|data di nascita|fødselsdato|fødselsdag",
     .value_pattern = R"(^\d{1,4}[-/.]\d{1,2}[-/.]\d{1,4}$)",
     .snippet = "(ctx) => ctx.helpers.birthdate(ctx.value)",
     .out_type = "date"},
    {.id = "location/address",
     .type = "ADDRESS",
     .header_words =
         "address|direccion|adreca|domicilio|street( address)?|calle|carrer|morada|adresse|"
         "anschrift|stra(ss|ß)e|indirizzo|vejnavn",
     .snippet = "(ctx) => ctx.faker.location.streetAddress()"},
    {.id = "location/city",
     .type = "ADDRESS",
     .header_words =
         "city|ciudad|ciutat|localidad|poblacion|municipio|town|ville|stadt|ort|wohnort|citta|"
         "comune|localita|by|postby",
     .snippet = "(ctx) => ctx.helpers.city(ctx.value)"},
    {.id = "location/postal_code",
     .type = "ADDRESS",
     .header_words = "zip( code)?|postal ?code|codigo postal|codi postal|postcode|plz|postleitzahl|"
                     "postnummer|postnr|c a p|npa",
     .value_pattern = R"(^[0-9]{4,5}(-[0-9]{4})?$)",
     .snippet = "(ctx) => ctx.helpers.samePattern(ctx.value)"},
    {.id = "identifier/dk_cpr",
     .type = "ID",
     .header_words = "cpr( ?nr| ?nummer)?|personnummer|cpr nr",
     .value_pattern = R"(^(0[1-9]|[12]\d|3[01])(0[1-9]|1[0-2])\d{2}-?\d{4}$)",
     .snippet = "(ctx) => ctx.helpers.cpr(ctx.value)"},
    {.id = "identifier/it_codice_fiscale",
     .type = "ID",
     .header_words = "codice fiscale|cod fisc|cf",
     .value_pattern = R"((?i)^[A-Z]{6}\d{2}[A-EHLMPRST]\d{2}[A-Z]\d{3}[A-Z]$)",
     .strong = true,
     .snippet = "(ctx) => ctx.helpers.codiceFiscale(ctx.value)"},
    {.id = "identifier/passport",
     .type = "ID",
     .header_words = "passport( number)?|pasaporte|passaport",
     .snippet = "(ctx) => ctx.helpers.samePattern(ctx.value)"},
    {.id = "internet/ip",
     .type = "IP",
     .header_words = "ip( address)?|direccion ip",
     .validator = "ipv4",
     .snippet = "(ctx) => ctx.faker.internet.ipv4()"},
    {.id = "company/name",
     .type = "ORG",
     .header_words =
         "company( name)?|empresa|organizacion|organitzacio|organization|proveedor|vendor|"
         "supplier|firma",
     .snippet = "(ctx) => ctx.faker.company.name()"},
}};

// RE2 does not throw on a faulty pattern: the object's ok() is false and it matches nothing, and
// with logging off nothing is printed, so test ok() after editing a pattern. RE2 cannot be copied;
// the shared pointer lets several holders use one compiled expression.
std::shared_ptr<const re2::RE2> Compile(std::string_view pattern) {
  RE2::Options opts;
  opts.set_log_errors(false);
  return std::make_shared<const re2::RE2>(pattern, opts);
}

std::shared_ptr<const re2::RE2> Whole(std::string_view words) {
  // The brackets hold the alternatives together: without them ^ would bind to the first word only
  // and $ to the last, and "^ssn|social security( number)?$" would find "ssn" at the start of "ssn
  // status".
  return Compile(std::string("^(") + std::string(words) + ")$");
}

std::vector<ColumnLabel> Build() {
  std::vector<ColumnLabel> out;
  out.reserve(kLabels.size());
  for (const LabelSpec& s : kLabels) {
    ColumnLabel l;
    l.ID = s.id;
    l.Type = s.type;
    l.HeaderPattern = Whole(s.header_words);
    // The other labels leave RolePattern unset, so it has to be tested before use.
    if (s.id == "person/full_name") l.RolePattern = Whole(kRoleWords);
    l.NamePart = s.name_part;
    l.Validator = s.validator;
    // An empty expression would be found in every text, so a row without one leaves ValuePattern
    // unset.
    if (!s.value_pattern.empty()) l.ValuePattern = Compile(s.value_pattern);
    l.StrongValue = s.strong;
    l.Snippet = s.snippet;
    l.OutType = s.out_type;
    out.push_back(std::move(l));
  }
  return out;
}

}  // namespace

const std::vector<ColumnLabel>& Labels() {
  // Built once, even when several threads make the first call together, and not changed
  // afterwards, so pointers into it stay valid.
  static const std::vector<ColumnLabel> labels = Build();
  return labels;
}

const ColumnLabel* LabelByID(std::string_view id) {
  for (const ColumnLabel& l : Labels()) {
    // Ids are compared exactly, case included, and the first match wins, so a new row needs an id
    // of its own.
    if (l.ID == id) return &l;
  }
  return nullptr;
}

std::string LabelType(std::string_view id) {
  const ColumnLabel* l = LabelByID(id);
  // "person/last_name" gives "NAME"; an id that is not in the table gives "OTHER" rather than an
  // error, so callers need no null test.
  return l ? l->Type : "OTHER";
}

}  // namespace velisk::tabular
