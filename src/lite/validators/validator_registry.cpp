/*
 * Connects validator names to the functions that run them and adds a combined Spanish tax number
 * check. That check normalises the text and routes it by its first character, while name lookups
 * go through one shared table that also offers the combined check as es_nif.
 */
#include "lite/validators/validator_registry.h"

#include "lite/text/ascii.h"
#include "lite/validators/validators.h"
#include "lite/validators/validators_extra.h"
#include "lite/validators/validators_za.h"

namespace velisk::lite {

ValidationResult validateSpanishNIF(std::string_view text) {
  // Normalising first lets " x-1234567-l" route by X. The chosen validator normalises again, which
  // changes nothing.
  std::string u = upperAlnum(text);
  if (u.empty()) return ValidationResult::Invalid;
  char first = u[0];
  if (isDigit(first)) return validateDNI(u);
  if (first == 'K' || first == 'L' || first == 'M') return validateNIFKLM(u);
  if (first == 'X' || first == 'Y' || first == 'Z') return validateNIE(u);
  return validateCIF(u);
}

const ValidatorTable& Validators() {
  // A function-local static is initialised once, even when several threads arrive together.
  static const ValidatorTable table = {
      {"iban", validateIBAN},
      {"credit_card", validateCreditCard},
      {"bic", validateBIC},
      {"es_dni", validateDNI},
      {"es_nie", validateNIE},
      {"es_cif", validateCIF},
      {"es_ssn", validateSpanishSSN},
      {"us_ssn", validateUSSSN},
      {"uk_nhs", validateNHS},
      {"uk_nino", validateNINO},
      {"fr_nir", validateNIR},
      {"it_cf", validateCodiceFiscale},
      {"it_piva", validatePIVA},
      {"de_steuerid", validateSteuerID},
      {"mx_curp", validateCURP},
      {"mx_rfc", validateRFC},
      {"pt_cc", validatePTCC},
      {"ipv4", validateIPv4},
      {"ipv6", validateIPv6},
      {"es_nif_klm", validateNIFKLM},
      {"eu_vat", validateEUVAT},
      {"br_cpf", validateCPF},
      {"es_ccc", validateCCC},
      {"es_cups", validateCUPS},
      {"es_catastro", validateCatastro},
      {"fr_rib", validateRIB},
      {"fr_spi", validateSPI},
      {"pt_nib", validateNIB},
      {"br_cnpj", validateCNPJAlnum},
      {"vin", validateVIN},
      {"za_id", validateZAIDValue},
      {"za_tax_ref", validateZATaxRefValue},
      {"za_vat", validateZAVATValue},
      {"za_company_reg", validateZACompanyRegValue},
      {"es_nif", validateSpanishNIF},
  };
  return table;
}

const Validator* findValidator(std::string_view name) {
  const ValidatorTable& table = Validators();
  // The table's std::less<> compares a string_view with the keys directly, so no temporary string
  // is built. The returned pointer stays good because the table is const and lives until exit.
  auto it = table.find(name);
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace velisk::lite
