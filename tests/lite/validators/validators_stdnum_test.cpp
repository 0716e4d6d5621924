// Differential test: random valid identifiers made by python-stdnum, and a
// single-digit corruption of each, must get the same verdict from our
// validators (valid or neutral counts as accepted).
//
// Kinds left out on purpose, where our rule differs from stdnum's:
//   fr_spi   stdnum 1.18 checks only length and first digit; ours also the
//            mod-511 key.
//   es_cups  22-character codes: stdnum checks the suffix letters, ours
//            ignores characters 21-22 (only 20-character codes are compared).
//   se_pnr10 ours accepts any day up to 31 in ten-digit numbers; stdnum
//            checks the real calendar date (only twelve digits are compared).
//   za_id    stdnum allows citizenship digits 0 and 1, ours 0, 1 and 2
//            (generated numbers use 0 and 1).
//   se_orgnr ours needs a third digit of 2 or more (generated numbers have it).
//   mx_curp  ours checks the check digit only; stdnum also the birth date,
//            state and a list of words (CURPs are corrupted in the check
//            digit only).
//   it_piva, it_cf  stdnum also checks the province code and the birth date
//            (generated numbers have plausible ones).
//   all-same digits (e.g. twenty zeros as CCC, ten zeros as tax reference):
//            ours refuses them although their check digits agree; random
//            numbers never hit them.
//   sepa_creditor_id  stdnum also takes check digits 00, 01 and 99 when they
//            are congruent modulo 97 to the computed ones; ours only the
//            computed 02-98 (the generator leaves those out).
//   vin, mx_clabe, za_vat, fr_rib, pt_nib: no module in the installed stdnum.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "base/process.h"
#include "lite/validators/validators.h"
#include "lite/validators/validators_extra.h"
#include "lite/validators/validators_za.h"

namespace velisk::lite {
namespace {

using Accept = std::function<bool(std::string_view)>;

Accept Passes(ValidationResult (*fn)(std::string_view)) {
  return [fn](std::string_view v) { return fn(v) != ValidationResult::Invalid; };
}

const std::map<std::string, Accept>& Ours() {
  static const std::map<std::string, Accept> kinds = {
      {"es_ccc", Passes(validateCCC)},
      {"es_cups", Passes(validateCUPS)},
      {"es_catastro", Passes(validateCatastro)},
      {"fr_siren", Passes(validateSIRENLabelled)},
      {"fr_siret", Passes(validateSIRENSIRET)},
      {"br_cnpj", Passes(validateCNPJAlnum)},
      {"us_aba", Passes(validateABA)},
      {"us_npi", Passes(validateNPI)},
      {"uk_utr", Passes(validateUTR)},
      {"se_orgnr", Passes(validateOrgnr)},
      {"se_pnr12", Passes(validatePersonnummerBare)},
      {"za_id", Passes(validateZAIDValue)},
      {"za_tax_ref", Passes(validateZATaxRefValue)},
      {"luhn", Passes(validateLuhnWeak)},
      {"imei", Passes(validateLuhnWeak)},
      {"sepa_creditor_id", Passes(validateSEPACreditorID)},
      {"iban", Passes(validateIBAN)},
      {"br_cpf", Passes(validateCPF)},
      {"pt_nif", Passes(validateNIF)},
      {"es_dni", Passes(validateDNI)},
      {"es_nie", Passes(validateNIE)},
      {"fr_nir", Passes(validateNIR)},
      {"it_cf", Passes(validateCodiceFiscale)},
      {"it_piva", Passes(validatePIVA)},
      {"uk_nhs", Passes(validateNHS)},
      {"mx_curp", Passes(validateCURP)},
  };
  return kinds;
}

// Runs the case generator and returns its output.
std::string StdnumCases(int seed, int count) {
  base::ProcessOptions opt;
  opt.path = "/usr/bin/python3";
  opt.args = {VELISK_SOURCE_DIR "/tests/fixtures/lite/stdnum_cases.py", std::to_string(seed),
              std::to_string(count)};
  for (const auto& [kind, fn] : Ours()) opt.args.push_back(kind);
  opt.stdout_mode = base::Stdio::kPipe;
  auto p = base::Process::Start(opt);
  if (!p) {
    ADD_FAILURE() << "start python3: " << p.error().message();
    return {};
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = read((*p)->stdout_fd(), buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  base::ExitStatus st = (*p)->Wait();
  EXPECT_TRUE(st.Success()) << "stdnum_cases.py: " << st.String()
                            << " (is python3-stdnum installed? scripts/setup installs it)";
  return out;
}

TEST(ValidatorsStdnum, SameVerdictAsStdnum) {
  std::string out = StdnumCases(20240501, 150);
  std::istringstream lines(out);
  std::string line;
  std::map<std::string, int> seen;
  int mismatches = 0;
  while (std::getline(lines, line)) {
    size_t t1 = line.find('\t'), t2 = line.rfind('\t');
    ASSERT_NE(t1, t2) << line;
    std::string kind = line.substr(0, t1);
    std::string value = line.substr(t1 + 1, t2 - t1 - 1);
    bool want = line.substr(t2 + 1) == "1";
    auto it = Ours().find(kind);
    ASSERT_NE(it, Ours().end()) << kind;
    ++seen[kind];
    if (it->second(value) != want && ++mismatches <= 20)
      ADD_FAILURE() << kind << " " << value << ": stdnum says " << (want ? "valid" : "invalid");
  }
  EXPECT_EQ(mismatches, 0);
  for (const auto& [kind, fn] : Ours()) EXPECT_GT(seen[kind], 100) << kind << " got few cases";
}

}  // namespace
}  // namespace velisk::lite
