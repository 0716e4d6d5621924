// The label tables of the 16 label-anchored recognizers, in registry order.
#include <string>
#include <utility>
#include <vector>

#include "lite/recognizers/labelled.h"

namespace velisk::lite {

namespace {

using Strings = std::vector<std::string>;

const std::string kFrame(labelFrame);
const char* const kNothing = R"([^\x00-\x{10FFFF}])";

std::string Alt(const Strings& parts) {
  if (parts.empty()) return kNothing;
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '|';
    out += parts[i];
  }
  return out;
}

// The common frame: labels, then the recognizer's suffix with the value.
labelledRecognizer::Builder Framed(std::string suffix) {
  return [suffix = std::move(suffix)](const Strings& strong, const Strings&) {
    return kFrame + Alt(strong) + suffix;
  };
}

std::vector<labelEntry> Apart(std::vector<labelEntry> entries) {
  for (labelEntry& e : entries) e.apart = true;
  return entries;
}

void Append(std::vector<labelEntry>& out, std::vector<labelEntry> more) {
  for (auto& e : more) out.push_back(std::move(e));
}

// Reference labels, party words and locales by language, in fixed order.
struct Language {
  const char* code;
  Strings locales;
  Strings refs;
  Strings parties;
};

const std::vector<Language>& Languages() {
  static const std::vector<Language> langs = {
      {"es",
       {"es", "es_MX"},
       {"muestra", R"(n[uú]mero\s+de\s+finca)", R"(finca\s+registral)", "finca",
        R"(cuenta\s+predial)", R"(folio\s+real)", R"(referencia\s+catastral)", "procedimiento",
        "autos", "p[oó]liza", "siniestro", "expediente", R"(expte\.?)", R"(historia\s+cl[ií]nica)",
        "nhc", "suplemento", "localizador", "referencia", R"(ref\.)", R"([ns]/\s?ref\.?)",
        R"(c[oó]digo\s+(?:de\s+)?cliente)", R"(id\.?\s+(?:de\s+)?cliente)",
        R"(n[uú]mero\s+de\s+orden)"},
       {"cliente", "contrato", "soci[oa]", "abonad[oa]", "afiliad[oa]", "asociad[oa]", "pedido",
        "factura", "asegurad[oa]", "beneficiari[oa]", "emplead[oa]", "trabajador(?:a)?",
        "paciente"}},
      {"ca",
       {"ca"},
       {"mostra", R"(n[uú]mero\s+de\s+finca)", R"(finca\s+registral)", "finca",
        R"(refer[eè]ncia\s+cadastral)", "procediment", "p[oò]lissa", "sinistre", "expedient",
        R"(hist[oò]ria\s+cl[ií]nica)", "refer[eè]ncia", R"(codi\s+de\s+client)"},
       {"client", "contracte", "s[oò]ci(?:a)?", "abonat", "abonada", "empleat", "empleada",
        "treballador(?:a)?", "comanda", "pacient"}},
      {"gl", {"gl"}, {"sinistro", "expediente"}, {}},
      {"eu",
       {"eu"},
       {"poliza", "espedientea?", "erreferentzia", "istripu"},
       {"bezeroa?", "kontratua?", "bazkidea?", "faktura"}},
      {"pt",
       {"pt_PT", "pt_BR"},
       {"amostra", R"(matriz(?:\s+predial)?(?:\s+urbana|\s+r[uú]stica)?\s+sob\s+o\s+artigo)",
        R"(registo\s+predial)", "matr[ií]cula", "or[cç]amento", "ap[oó]lice", "sinistro",
        "processo", "protocolos?", R"(c[eé]dula\s+profissional)", "prontu[aá]rio", "carteirinha",
        "refer[eê]ncia", R"(c[oó]digo\s+(?:de\s+|do\s+)?cliente)",
        R"(n\.?[º°o]\s+de\s+benefici[aá]rio)"},
       {"contrato", "fatura", "benefici[aá]rio", "associado", "segurado", "proposta"}},
      {"fr",
       {"fr"},
       {"pr[eé]l[eè]vement", "[eé]chantillon", "police", "sinistre", "dossier",
        R"(r[eé]f[eé]rence(?:\s+client)?)", R"(r[eé]f\.||f.)", R"([nv]/\s?r[eé]f\.?||/)",
        "allocataire", "adh[eé]rent", "matricule", "ipp", R"(num[eé]ro\s+de\s+patient)",
        R"(identifiant(?:\s+client)?)"},
       {"contrat", "commande", "facture", "abonn[eé]", "soci[eé]taire", "assur[eé]", "patient",
        "s[eé]jour"}},
      {"it",
       {"it"},
       {"campione", "conservatoria", "polizza", "sinistro", "pratica", "fascicolo", "protocollo",
        R"(prot\.)", R"(codice\s+cliente)", R"(cod\.\s*cliente)", "matricola", R"(rif\.)",
        "riferimento", R"(r\.\s?g\.||g.)", "posizione", R"(codice\s+utente)", R"(r\.e\.a\.||e.a.)"},
       {"contratto", "ordine", "fattura", "utenza", "tessera", "assicurato", "paziente"}},
      {"de",
       {"de"},
       {"flurst[uü]ck", "probe(?:nnummer)?", "versicherungs(?:schein)?(?:nummer)?", R"(vers\.-?nr)",
        "policennummer", "schadennummer", "schaden-?nr", "vertragsnummer", "vertrags-?nr",
        "kundennummer", "kunden-?nr", R"(kd\.-?nr)", "mitgliedsnummer", "mitglieds-?nr",
        "aktenzeichen", "personalaktenzeichen", R"(az\.)", R"(gz\.)", "gesch[aä]ftszeichen",
        R"(unser\s+zeichen)", R"(ihr\s+zeichen)", "rechnungsnummer", "rechnungs-?nr",
        "personalnummer", "personal-?nr", "patientennummer", "fallnummer", "mandatsreferenz",
        "z[aä]hlernummer", "vorgangsnummer", "buchungsnummer", "referenznummer", "auftragsnummer",
        "bestellnummer", R"(\p{L}*referenz)", R"(\p{L}*zeichen)", "ur-?nr", "urkundenrolle"},
       {}},
      {"sv",
       {"sv"},
       {"provnummer", R"(prov\s?nr)", "registernummer", R"(register\s+under\s+nummer)",
        "f[oö]rs[aä]kringsnummer", "f[oö]rs[aä]kringsnr", "skadenummer", "skadenr",
        "[aä]rendenummer", "[aä]rendenr", "diarienummer", "dnr", "kundnummer", "kundnr",
        "avtalsnummer", "avtalsnr", "medlemsnummer", "medlemsnr", "fakturanummer", "fakturanr",
        "ocr", "anst[aä]llningsnummer", "journalnummer", "referensnummer", R"(ref\.?\s?nr)",
        R"((?:er|v[aå]r)\s+referens)", R"(\p{L}*referens)"},
       {}},
      {"en",
       {},
       {"specimen", "sample", R"((?:register\s+of\s+)?title(?:\s+number)?)", "apn",
        R"(parcel(?:\s+number)?)", "policy", "claim", R"(our\s+ref)", R"(your\s+ref)", "reference",
        "ref", "mrn", R"(medical\s+record(?:\s+number)?)", R"(hospital\s+number)",
        R"(patient\s+id)", R"(employee\s+id)", R"(staff\s+number)", R"(payroll\s+number)",
        "membership", R"(booking\s+reference)", R"(tenancy\s+reference)", R"(chat\s+id)",
        R"(ticket\s+id)", "sbn"},
       {"customer", "member", "contract", "agreement", "order", "invoice", "employee", "client",
        "case", "account", "permit", "req(?:uisition)?", "instrument"}},
  };
  return langs;
}

RecognizerPtr refLabelledRecognizer() {
  std::vector<labelEntry> entries;
  for (const auto& l : Languages()) {
    Append(entries, labelEntries(l.refs, false, l.locales));
    Append(entries, labelEntries(l.parties, true, l.locales));
  }
  const std::string num =
      R"((?:n\.?\s?[º°o]\.?|n\.|n[uú]m(?:ero|\.)?|num[eé]ro|nr\.?|no\.?|number|nummer|zenbakia|zk\.?|#|ref(?:erence)?\.?|id))";
  // After the label, up to 20 characters and the value, on that line or
  // the next. Without party words the labels are the strong ones alone.
  auto build = [num](const Strings& strong, const Strings& weak) {
    const std::string parties =
        weak.empty()
            ? ""
            : "|" + num +
                  R"(\s*(?:de\s+|do\s+|da\s+|du\s+|di\s+|del\s+|della\s+|of\s+|d['’])?(?:)" +
                  Alt(weak) + ")|(?:" + Alt(weak) + R"()[\s\-]*)" + num;
    return std::string(kFrame) + "(?:" + Alt(strong) + parties + ")" + R"()(?:[^\p{L}\n])" +
           R"([^\d\n€$£]{0,20}?(?:\n[ \t]*)??)" + R"(|\n[ \t]*)\b)" +
           R"(((?:[A-Z]{1,6}[\-/.]){0,3}[A-Z]{0,6}\d[A-Z0-9./\-]{2,30}[A-Z0-9](?:[ ]\d{3,6}){0,3}))" +
           R"(\b)";
  };
  return std::make_unique<labelledRecognizer>("ref_labelled", "ID", 0.6, std::move(entries), build,
                                              validateLabelledRef, refLead);
}

RecognizerPtr refBareLabelRecognizer() {
  std::vector<labelEntry> entries;
  for (const auto& l : Languages()) Append(entries, labelEntries(l.parties, false, l.locales));
  Append(entries,
         labelEntries({"ticket", "[aä]rende", R"(nota\s+fiscal)", R"(instrumento\s+particular)",
                       "encomenda", "best[aä]llning", "bestellung", "auftrag", "commande",
                       "ordine", "pedido", "order", "comanda", "licen[cs]e", "factura", "faktura",
                       "fatura", "facture", "fattura", "invoice", "rechnung", "factuur"},
                      false, {}));
  return std::make_unique<labelledRecognizer>(
      "ref_bare_label", "ID", 0.5, std::move(entries),
      Framed(R"()(?:\s*n\.?\s?[º°o]\.?)?[^\p{L}\n]{1,4}\b)"
             R"(((?:[A-Z]{1,6}-)?\d{4}(?:[\-/][A-Z0-9]{2,})+|[A-Z]{1,6}-\d{4,}(?:-[A-Z0-9]+)*|[A-Z]{1,3}\d{4}[\-/]\d{2,}|[A-Z]{1,3} \d{4}[A-Z]?/\d{2,}|\d{6,}))"
             R"(\b)"),
      validateLabelledRef, refLead);
}

RecognizerPtr registryLabelledRecognizer() {
  return std::make_unique<labelledRecognizer>(
      "registry_labelled", "ID", 0.6,
      labelEntries({R"(n[uú]mero\s+de\s+finca)", R"(finca(?:\s+registral)?)",
                    R"(matr[ií]cula\s+n\.?\s?[º°o])", R"(registo\s+predial)",
                    R"(registre\s+de\s+la\s+propietat)", R"(registro\s+de\s+la\s+propiedad)",
                    R"(folio\s+real)", "conservatoria", "grundbuch"},
                   false, {}),
      Framed(R"()(?:\s*(?:n\.?\s?[º°o]\.?|n[uú]m(?:ero|\.)?|nr\.?|no\.?))?[^\p{L}\d\n]{1,4}\b(\d{1,3}(?:\.\d{3})+(?:/\d{1,8})?)\b)"),
      validateRegistryRef);
}

RecognizerPtr frCadastreRecognizer() {
  return std::make_unique<labelledRecognizer>(
      "fr_cadastre", "ID", 0.6,
      labelEntries({R"(cadastr[eé]e?s?(?:\s+sous\s+les?)?(?:\s+section)?)",
                    R"(cadastre(?:\s+section)?)"},
                   false, {"fr"}),
      Framed(R"()\s+([A-Z]{1,2}\s*n[°º]\s*\d{1,5})\b)"));
}

RecognizerPtr idDocLabelledRecognizer() {
  std::vector<labelEntry> e;
  Append(e, labelEntries({"dni", R"(d\.n\.i\.||n.i)", "nie", R"(n\.i\.e\.||i.e)", "nif",
                          R"(n\.i\.f\.||i.f)", "nan", "pasaporte", "passaport", "pasaportea",
                          R"(documento\s+(?:nacional\s+)?de\s+identidad)", R"(doc\.?\s+identidad)",
                          R"((?:permiso|carn[eé]t?)\s+de\s+conducir)", R"(perm[ií]s\s+de\s+conduir)",
                          "tie", R"(tarjeta\s+de\s+residencia)"},
                         false, {"es", "ca", "eu", "gl", "es_MX"}));
  Append(e, labelEntries({"rg", "cnh", R"(c[eé]dula\s+de\s+identidade)",
                          R"(bilhete\s+de\s+identidade)", R"(cart[aã]o\s+de\s+cidad[aã]o)",
                          "passaporte", R"(carta\s+de\s+condu[cç][aã]o)",
                          R"(carteira\s+(?:nacional\s+)?de\s+habilita[cç][aã]o)", "rnm", "rne",
                          R"(t[ií]tulo\s+de\s+resid[eê]ncia)"},
                         false, {"pt_PT", "pt_BR"}));
  Append(e, labelEntries({"cni", R"(carte\s+(?:nationale\s+)?d['’]identit[eé])", "passeport",
                          R"(permis\s+de\s+conduire)", R"(titre\s+de\s+s[eé]jour)"},
                         false, {"fr"}));
  Append(e, labelEntries({R"(carta\s+d['’]identit[aà])", R"(carta\s+di\s+identit[aà])",
                          "passaporto", R"(patente(?:\s+di\s+guida)?)"},
                         false, {"it"}));
  // Up to 30 letters after it make this label's expression twenty times
  // the size of the others' together.
  Append(e, Apart(labelEntries({R"(permesso\s+di\s+soggiorno(?:\s+[\p{L} ]{0,30}?)?)"}, false,
                               {"it"})));
  Append(e, labelEntries({"reisepass(?:nummer)?", "pass-?nr", "passnummer",
                          "personalausweis(?:nummer)?", "ausweis-?nr", "ausweisnummer",
                          "f[uü]hrerschein(?:nummer)?", "aufenthaltstitel", "aufenthaltserlaubnis"},
                         false, {"de"}));
  Append(e, labelEntries({"k[oö]rkort(?:snummer)?", "id-?kort", "passnummer"}, false, {"sv"}));
  Append(e, labelEntries({R"(passport(?:\s+no)?)", R"(driving\s+licen[cs]e(?:\s+no)?)",
                          R"(driver['’]?s\s+licen[cs]e(?:\s+no)?)", R"(identity\s+card(?:\s+no)?)",
                          R"(id\s+card(?:\s+no)?)"},
                         false, {"en", "en_GB", "en_US"}));
  Append(e, labelEntries({"paspoort(?:nommer)?", "bestuurslisensie(?:nommer)?"}, false,
                         {"af", "en_ZA", "en"}));
  return std::make_unique<labelledRecognizer>(
      "id_doc_labelled", "ID", 0.6, std::move(e),
      Framed(R"()[^\p{L}\n][^\d\n]{0,18}?\b)"
             R"(((?:[A-Z]{1,5}[ \-]?)?\d[A-Z0-9.\-]{2,16}[A-Z0-9](?: [A-Z]{0,4}\d[A-Z0-9]{0,4}){0,3}))"
             R"(\b)"),
      validateLabelledID);
}

const Strings kSpain = {"es", "ca", "eu", "gl"};

RecognizerPtr esHealthCardRecognizer() {
  return std::make_unique<labelledRecognizer>(
      "es_health_card", "ID", 0.6,
      labelEntries({"cip", "cipa", R"(codi\s+cip)", "nuhsa", "tis", "sip", "tsi",
                    R"(tarjeta\s+sanitaria(?:\s+individual)?)", R"(targeta\s+sanit[aà]ria)",
                    R"(tarxeta\s+sanit[aá]ria)", R"(osasun\s+txartela)"},
                   false, kSpain),
      Framed(R"()\s*[:.]?\s*(?:n[º°o]\.?\s*)?([A-Z]{2,4}[ \-]?\d[\d ]{6,14}\d|\d{8,16})\b)"),
      validateLabelledID);
}

RecognizerPtr esColegiadoRecognizer() {
  auto build = [](const Strings& strong, const Strings&) {
    return std::string(kFrame) + R"((?:n[º°o]\.?\s*(?:de\s+)?)?(?:)" + Alt(strong) +
           R"()(?:\s*n[º°o]\.?|\s*n[uú]m(?:ero)?\.?)?)\s*:?\s*(\d{1,2}[/\-]?\d{1,3}\.\d{3}|\d{1,3}\.\d{3}|\d{1,2}[/\-]?\d{3,6})\b)";
  };
  return std::make_unique<labelledRecognizer>(
      "es_colegiado", "ID", 0.6,
      labelEntries({"colegiad[oa]", R"(col\.)", "col·legiat", "col·legiada",
                    R"(n[uú]m\.\s*col\.?)", R"(n[º°o]\.?\s*col\.?)"},
                   false, kSpain),
      build);
}

RecognizerPtr ptUtenteRecognizer() {
  return std::make_unique<labelledRecognizer>(
      "pt_utente", "ID", 0.7,
      labelEntries({R"((?:n\.?[º°o]?|n[uú]mero)\s*(?:de\s+)?utente(?:\s+do\s+sns)?)",
                    R"(utente\s+n\.?[º°o])", R"(cart[aã]o\s+de\s+utente)"},
                   false, {"pt_PT"}),
      Framed(R"()\s*:?\s*(\d{3}\s?\d{3}\s?\d{3})\b)"));
}

RecognizerPtr ukSortCodeRecognizer() {
  return std::make_unique<labelledRecognizer>(
      "uk_sort_code", "ACCOUNT", 0.8, labelEntries({R"(sort[ \-]?code)"}, false, {}),
      Framed(R"()\b\W{0,4}(\d{2}[ \-]?\d{2}[ \-]?\d{2})\b)"));
}

RecognizerPtr seClearingRecognizer() {
  return std::make_unique<labelledRecognizer>(
      "se_clearing", "ACCOUNT", 0.6, labelEntries({"clearing(?:nummer|nr)?"}, false, {"sv"}),
      Framed(R"()\.?\s*:?\s*(\d{4}(?:-\d)?)\b)"));
}

RecognizerPtr accountLabelledRecognizer() {
  std::vector<labelEntry> e;
  Append(e, labelEntries({"account", R"(acct\.?)", "a/c||a/c"}, false, {"en", "en_GB", "en_US"}));
  Append(e, labelEntries({"konto(?:nummer|nr)?", "bankkonto"}, false, {"sv", "de"}));
  return std::make_unique<labelledRecognizer>(
      "account_labelled", "ACCOUNT", 0.6, std::move(e),
      Framed(R"()(?:\s*(?:no\.?|nr\.?|number|#))?\s*[:#]?\s*(\d{3,6}(?:[ \-]\d{1,6}){1,5}|\d{7,20})\b)"),
      validateLabelledAccount);
}

RecognizerPtr plateLabelledRecognizer() {
  return std::make_unique<labelledRecognizer>(
      "plate_labelled", "ID", 0.6,
      labelEntries({R"(plate(?:\s+no\.?)?)", R"(licen[cs]e\s+plate)", "placas?", "matr[ií]cula",
                    "targa", "kennzeichen", "registreringsnummer", "regnr", R"(reg\.\s?nr)",
                    "immatricul[ée]+"},
                   false, {}),
      Framed(R"()\s*(?:n[º°o.]?\s*)?[:#]?\s*\b([A-Z0-9]{1,8}(?:[ \-][A-Z0-9]{1,5}){0,2})\b)"),
      validateLabelledPlate, nullptr, std::map<std::string, std::string>{{"plate", "1"}});
}

std::vector<RecognizerPtr> brBankLabelledRecognizers() {
  std::vector<RecognizerPtr> out;
  out.push_back(std::make_unique<labelledRecognizer>(
      "br_conta", "ACCOUNT", 0.6,
      labelEntries({R"(conta(?:\s+corrente|\s+poupan[cç]a)?)", "c/c||c/c"}, false,
                   {"pt_BR", "pt_PT"}),
      Framed(R"()\s*(?:n[º°o.]?\s*)?:?\s*(\d[\d.]{2,14}-[\dXx])\b)")));
  return out;
}

// Security codes and passwords are marked as secrets, so that what stores
// findings can keep their originals out of clear text.
const std::map<std::string, std::string> kSecret = {{"secret", "1"}};

std::vector<RecognizerPtr> cardExtrasRecognizers() {
  std::vector<RecognizerPtr> out;
  out.push_back(std::make_unique<labelledRecognizer>(
      "card_cvv", "OTHER", 0.7,
      labelEntries({"cvv2?", "cvc2?", R"(c[oó]digo\s+de\s+seguridad)", R"(security\s+code)",
                    R"(cryptogramme(?:\s+visuel)?)", R"(codice\s+(?:di\s+sicurezza|cvv))",
                    "kartenpr[uü]fnummer", R"(c[oó]digo\s+de\s+seguran[cç]a)", "s[aä]kerhetskod"},
                   false, {}),
      Framed(R"()\b\W{0,4}(\d{3,4})\b)"), nullptr, nullptr, kSecret));
  out.push_back(std::make_unique<labelledRecognizer>(
      "card_expiry", "OTHER", 0.6,
      labelEntries({R"(exp(?:iry|iration|\.)?(?:\s+date)?)", R"(valid\s+thru)", R"(good\s+thru)",
                    "caducidad", "vencimiento", R"(fecha\s+de\s+caducidad)", "validade",
                    R"(v[aá]lido\s+hasta)", "scadenza", R"(g[uü]ltig\s+bis)", "ablaufdatum",
                    R"(date\s+d['’]expiration)", R"(giltig\s+t\.?o\.?m\.?)"},
                   false, {}),
      Framed(R"()\W{0,4}((?:0[1-9]|1[0-2])\s?/\s?(?:\d{2}|20\d{2}))\b)")));
  out.push_back(std::make_unique<labelledRecognizer>(
      "credential", "OTHER", 0.7,
      labelEntries({"password", "passwort", "kennwort", "contrase[nñ]a", "contrasenya",
                    R"(clave\s+de\s+acceso)", "senha", R"(mot\s+de\s+passe)", "l[oö]senord",
                    "pasahitza", "pin"},
                   false, {}),
      Framed(R"()\s*[:=]\s*(\S{4,64}))"), validateCredential, nullptr, kSecret));
  return out;
}

}  // namespace

std::vector<RecognizerPtr> labelledRecognizers() {
  std::vector<RecognizerPtr> out;
  out.push_back(refLabelledRecognizer());
  out.push_back(refBareLabelRecognizer());
  out.push_back(registryLabelledRecognizer());
  out.push_back(frCadastreRecognizer());
  out.push_back(idDocLabelledRecognizer());
  out.push_back(esHealthCardRecognizer());
  out.push_back(esColegiadoRecognizer());
  out.push_back(ptUtenteRecognizer());
  out.push_back(ukSortCodeRecognizer());
  out.push_back(seClearingRecognizer());
  out.push_back(accountLabelledRecognizer());
  out.push_back(plateLabelledRecognizer());
  for (auto& r : brBankLabelledRecognizers()) out.push_back(std::move(r));
  for (auto& r : cardExtrasRecognizers()) out.push_back(std::move(r));
  return out;
}

}  // namespace velisk::lite
