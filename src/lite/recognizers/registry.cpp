/*
 * Joins the rows of the recognizer families into the default list and decides which of them the
 * active locales let run. localeAllowed answers for one row by comparing strings.
 * recognizerLocales answers for a whole list with bit sets: its constructor numbers the locales
 * the rows name, bitsOf turns the active locales into bits once, and allows tests a row against
 * them. In both, a row that names no locale is open to all. Row indexes and bits have meaning only
 * for the list and object they came from.
 */
#include "lite/recognizers/registry.h"

#include <algorithm>
#include <iterator>

#include "lite/recognizers/recognizers.h"

namespace velisk::lite {

// The views point at string literals and own nothing. The vector itself is filled during static
// initialisation, so initialisers in other source files cannot count on it.
const std::vector<std::string_view> registryOrder = {
    // generic patterns
    "email", "url", "url_bare", "ipv4", "ipv6", "mac", "credit_card", "iban", "swift_bic", "btc",
    "uuid", "account_number", "ref_number",
    // national identifiers
    "es_dni", "es_nie", "es_cif", "es_ssn", "pt_nif", "pt_cc", "br_cpf", "br_cnpj",
    "se_personnummer", "eu_vat", "fr_nir", "it_cf", "it_piva", "de_steuerid", "de_idcard", "uk_nhs",
    "uk_nino", "us_ssn", "us_ssn_dots", "us_ssn_bare", "us_itin", "mx_curp", "mx_rfc",
    "passport_generic",
    // further identifiers
    "es_dni_dotted", "es_nie_sep", "es_nif_klm", "es_cif_sep", "es_nss_sep", "es_cups",
    "es_catastro", "es_cip_catsalut", "mx_nss", "mx_clave_elector", "pt_nif_spaced", "pt_niss",
    "br_cns", "br_pis", "br_renavam", "br_professional", "fr_siren_siret", "fr_rcs", "fr_spi",
    "it_cie", "it_pod", "it_tessera_sanitaria", "de_rvnr", "de_kvnr", "de_steuernummer",
    "de_handelsregister", "sepa_creditor_id", "se_pnr_bare", "se_orgnr", "uk_utr",
    "uk_driving_licence", "us_ein", "us_mbi", "us_npi", "za_id", "za_tax_ref", "za_vat",
    "za_company_reg", "vin", "imei", "mrz",
    // number plates
    "es_plate", "fr_plate", "it_plate", "pt_plate", "br_plate", "uk_plate", "de_plate", "se_plate",
    "za_plate",
    // bank codes
    "es_ccc", "pt_nib", "fr_rib", "mx_clabe", "us_aba", "se_bankgiro",
    // label-anchored values
    "ref_labelled", "ref_bare_label", "registry_labelled", "fr_cadastre", "id_doc_labelled",
    "es_health_card", "es_colegiado", "pt_utente", "uk_sort_code", "se_clearing",
    "account_labelled", "plate_labelled", "br_conta", "card_cvv", "card_expiry", "credential",
    // phones, dates, addresses, organisations
    "phone", "date", "address", "org",
    // person names
    "honorific_name", "honorific_za_name", "anchored_name",
    // delimited tables
    "table",
};

namespace {

void Add(std::vector<RecognizerPtr>& out, std::vector<RecognizerPtr> group) {
  out.insert(out.end(), std::make_move_iterator(group.begin()),
             std::make_move_iterator(group.end()));
}

// The factory's return type picks the overload, so single rows and groups are added alike.
[[maybe_unused]] void Add(std::vector<RecognizerPtr>& out, RecognizerPtr one) { out.push_back(std::move(one)); }

}  // namespace

// One row per family, in registry order. A family that is not built yet has
// no row; add yours at the position of its names in registryOrder:
//   genericRecognizers, idRecognizers, extraIDRecognizers, plateRecognizers,
//   bankRecognizers, labelledRecognizers, newPhoneRecognizer,
//   newDateRecognizer, newAddressRecognizer, newOrgRecognizer,
//   nameRecognizers, newTableRecognizer.
std::vector<RecognizerPtr> defaultRecognizers() {
  std::vector<RecognizerPtr> out;
  // Sets capacity only: a count that differs from the rows added costs at most a reallocation.
  out.reserve(registryOrder.size());
  Add(out, genericRecognizers());
  Add(out, idRecognizers());
  Add(out, extraIDRecognizers());
  Add(out, plateRecognizers());
  Add(out, bankRecognizers());
  Add(out, labelledRecognizers());
  Add(out, newPhoneRecognizer());
  Add(out, newDateRecognizer());
  Add(out, newAddressRecognizer());
  Add(out, newOrgRecognizer());
  Add(out, nameRecognizers());
  Add(out, newTableRecognizer());
  return out;
}

// Names must match exactly: a row for "pt_PT" is refused when only "pt" is active. With no active
// locale, only unrestricted rows pass.
bool localeAllowed(const std::vector<std::string>& restricted,
                   const std::vector<std::string>& active) {
  if (restricted.empty()) return true;
  return std::ranges::any_of(restricted, [&](const std::string& r) {
    return std::find(active.begin(), active.end(), r) != active.end();
  });
}

recognizerLocales::recognizerLocales(const std::vector<RecognizerPtr>& recognizers) {
  for (const RecognizerPtr& r : recognizers) {
    // A locale seen before keeps its bit, so bits run without gaps: {"es", "ca"} then {"es", "fr"}
    // gives es 0, ca 1, fr 2.
    for (const std::string& loc : r->Locales()) bit_.emplace(loc, bit_.size());
  }
  // Rounds up to whole words: 64 locales need one, 65 need two, none needs zero.
  words_ = (bit_.size() + 63) / 64;
  restricted_.assign(recognizers.size() * words_, 0);
  everywhere_.assign(recognizers.size(), 0);
  for (size_t i = 0; i < recognizers.size(); ++i) {
    // Kept apart because such a row has no bits set and would otherwise be refused.
    everywhere_[i] = recognizers[i]->Locales().empty();
    for (const std::string& loc : recognizers[i]->Locales()) {
      const size_t b = bit_.at(loc);
      // Rows lie end to end, words_ apiece: with two words a row, bit 70 of row 3 is bit 6 of word
      // 7.
      restricted_[i * words_ + b / 64] |= uint64_t{1} << (b % 64);
    }
  }
}

// A locale that no row names has no bit and is dropped, as it could not admit a restricted row.
std::vector<uint64_t> recognizerLocales::bitsOf(const std::vector<std::string>& active) const {
  std::vector<uint64_t> bits(words_, 0);
  for (const std::string& loc : active) {
    if (auto it = bit_.find(loc); it != bit_.end())
      bits[it->second / 64] |= uint64_t{1} << (it->second % 64);
  }
  return bits;
}

// r must be an index into the constructor's list and active a result of this object's bitsOf;
// neither is checked. One shared bit is enough.
bool recognizerLocales::allows(size_t r, const std::vector<uint64_t>& active) const {
  if (everywhere_[r]) return true;
  const uint64_t* own = restricted_.data() + r * words_;
  for (size_t w = 0; w < words_; ++w) {
    if ((own[w] & active[w]) != 0) return true;
  }
  return false;
}

}  // namespace velisk::lite
