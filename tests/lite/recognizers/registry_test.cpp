#include "lite/recognizers/registry.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velisk::lite
