#include "lite/recognizers/registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace velisk::lite {
namespace {

// The whole registry, name by name: a family dropped, a recognizer moved or
// renamed, or one too many fails.
TEST(Registry, BuildsTheFixedListInOrder) {
  const std::vector<std::string_view> want = {
      // generic patterns
      "email", "url", "url_bare", "ipv4", "ipv6", "mac", "credit_card", "iban", "swift_bic", "btc",
      "uuid", "account_number", "ref_number",
      // national identifiers
      "es_dni", "es_nie", "es_cif", "es_ssn", "pt_nif", "pt_cc", "br_cpf", "br_cnpj",
      "se_personnummer", "eu_vat", "fr_nir", "it_cf", "it_piva", "de_steuerid", "de_idcard",
      "uk_nhs", "uk_nino", "us_ssn", "us_ssn_dots", "us_ssn_bare", "us_itin", "mx_curp", "mx_rfc",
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
      "es_plate", "fr_plate", "it_plate", "pt_plate", "br_plate", "uk_plate", "de_plate",
      "se_plate", "za_plate",
      // bank codes
      "es_ccc", "pt_nib", "fr_rib", "mx_clabe", "us_aba", "se_bankgiro",
      // label-anchored values
      "ref_labelled", "ref_bare_label", "registry_labelled", "fr_cadastre", "id_doc_labelled",
      "es_health_card", "es_colegiado", "pt_utente", "uk_sort_code", "se_clearing",
      "account_labelled", "plate_labelled", "br_conta", "card_cvv", "card_expiry", "credential",
      // phones, dates, addresses, organisations, person names, tables
      "phone", "date", "address", "org", "honorific_name", "honorific_za_name", "anchored_name",
      "table"};
  ASSERT_EQ(want.size(), 117u);
  EXPECT_EQ(registryOrder, want);
  const auto registry = defaultRecognizers();
  std::vector<std::string_view> built;
  for (const RecognizerPtr& r : registry) built.push_back(r->Name());
  EXPECT_EQ(built, want);
}

// A recognizer that is only its locales.
class localesOnly : public Recognizer {
 public:
  explicit localesOnly(std::vector<std::string> locales) : locales_(std::move(locales)) {}
  const std::vector<std::string>& Locales() const override { return locales_; }
  std::string_view Name() const override { return "locales"; }
  std::vector<Finding> Recognize(const Scan&) const override { return {}; }
  std::vector<std::string> Types() const override { return {}; }

 private:
  std::vector<std::string> locales_;
};

// The bits give localeAllowed's answer for every recognizer: over 64
// locales (more than one word of bits), unrestricted recognizers, repeated
// and empty locale names, active locales no recognizer names.
TEST(RecognizerLocales, AgreeWithComparingTheLists) {
  std::vector<std::string> pool = {"", "es", "es_MX", "pt_BR"};
  for (int i = 0; i < 90; ++i) pool.push_back("l" + std::to_string(i));
  std::mt19937 rng(11);
  auto any = [&] { return pool[rng() % pool.size()]; };
  std::vector<RecognizerPtr> list;
  for (int i = 0; i < 60; ++i) {
    std::vector<std::string> locales;
    const size_t n = i % 5 == 0 ? 0 : rng() % 6 + 1;
    for (size_t k = 0; k < n; ++k) locales.push_back(any());
    list.push_back(std::make_unique<localesOnly>(std::move(locales)));
  }
  const recognizerLocales bits(list);
  for (int t = 0; t < 2000; ++t) {
    std::vector<std::string> active;
    for (size_t k = rng() % 5; k > 0; --k) active.push_back(rng() % 4 == 0 ? "zz" : any());
    const std::vector<uint64_t> b = bits.bitsOf(active);
    for (size_t r = 0; r < list.size(); ++r)
      ASSERT_EQ(bits.allows(r, b), localeAllowed(list[r]->Locales(), active)) << t << " " << r;
  }

  // The registry itself, for none of its locales, and for each alone, with
  // "en" and an unknown one.
  const auto registry = defaultRecognizers();
  const recognizerLocales real(registry);
  std::set<std::string> known = {"xx"};
  for (const RecognizerPtr& r : registry) known.insert(r->Locales().begin(), r->Locales().end());
  std::vector<std::vector<std::string>> actives = {{}};
  for (const std::string& loc : known) {
    actives.push_back({loc});
    actives.push_back({"en", loc});
  }
  for (const std::vector<std::string>& active : actives) {
    const std::vector<uint64_t> b = real.bitsOf(active);
    for (size_t r = 0; r < registry.size(); ++r)
      ASSERT_EQ(real.allows(r, b), localeAllowed(registry[r]->Locales(), active))
          << testing::PrintToString(active) << " " << registry[r]->Name();
  }
}

}  // namespace
}  // namespace velisk::lite
