// Identifiers whose shape does not depend on a country or language: e-mail
// addresses, URLs, IP and MAC addresses, cards, IBANs, BICs, Bitcoin
// addresses, UUIDs and loosely shaped account and reference numbers.
#include <string>

#include "lite/core/pattern.h"
#include "lite/recognizers/email_finder.h"
#include "lite/recognizers/ipv6_finder.h"
#include "lite/recognizers/number_shapes.h"
#include "lite/recognizers/recognizers.h"
#include "lite/recognizers/url_finders.h"
#include "lite/validators/validators.h"

namespace velisk::lite {
std::vector<RecognizerPtr> genericRecognizers() {
  // A dotted IPv4 address ending at a word boundary; also the tail of IPv6
  // addresses such as ::ffff:203.0.113.5.
  const std::string octet = R"((?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d))";
  const std::string ipv4 = "(?:" + octet + R"(\.){3})" + octet + R"(\b)";
  // IPv6: forms with an IPv4 tail first, so that ::ffff:203.0.113.5 is one
  // finding rather than ::ffff:203 beside an IPv4 address; then compressed
  // addresses with groups on both sides of "::", so that fe80::1 is found
  // whole rather than as fe80:: with "1" in clear. An address that opens with
  // "::" has no word boundary before it: the byte before it (any but a colon)
  // or the start of a line opens it, and group 1 is the address. A line feed
  // before it is left out of the match, so that no match holds one and the
  // pattern runs only on the lines where it may match.
  const std::string h = "[A-Fa-f0-9]{1,4}";
  std::string ipv6;
  for (const std::string& alternative : {
           R"(\b(?:)" + h + ":){6}" + ipv4,
           R"(\b(?:)" + h + ":){1,5}(?::" + h + "){0,4}:" + ipv4,
           R"(\b(?:)" + h + ":){1,6}(?::" + h + R"(){1,6}\b)",
           R"(\b(?:)" + h + ":){2,7}" + h + R"(\b)",
           R"(\b(?:)" + h + R"(:){1,7}:\b)",
           R"((?:(?m:^)|[^:\n])(::(?:)" + h + ":){0,5}" + ipv4 + "|::(?:" + h + ":){0,6}" + h +
               R"(\b))",
       }) {
    ipv6 += (ipv6.empty() ? "" : "|") + alternative;
  }
  // The gate reads these addresses by a piece every match holds, which
  // follows no run of letters the way the whole expression does: the @ of an
  // e-mail address, the last dot of a bare domain with its top level (two to
  // four small letters), and two colons of an IPv6 address with at most a
  // group of hex digits between them.
  std::string tops;
  for (std::string_view top : bareTopLevels) (tops += tops.empty() ? "" : "|") += top;
  std::vector<RecognizerPtr> out;
  out.push_back(MakePattern({
      .RName = "email",
      .Type = "EMAIL",
      .Patterns = {Pattern("email", R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})", 1.0)
                       .GatedBy(R"(@[A-Za-z0-9.\-])")
                       .FoundBy(findEmail)},
  }));
  out.push_back(MakePattern({
      .RName = "url",
      .Type = "URL",
      .Patterns = {Pattern("url_scheme", R"(\bhttps?://[^\s<>"')]+)", 0.6)
                       .GatedLettersAlike()
                       .FoundBy(findURLScheme),
                   Pattern("url_www", R"(\bwww\.[A-Za-z0-9.\-]+\.[A-Za-z]{2,}[^\s<>"')]*)", 0.6)
                       .GatedLettersAlike()
                       .FoundBy(findURLWWW)},
  }));
  out.push_back(MakePattern({
      .RName = "url_bare",
      .Type = "URL",
      .Patterns = {Pattern("url_bare_path",
                           R"(\b(?:[A-Za-z0-9](?:[A-Za-z0-9\-]{0,61}[A-Za-z0-9])?\.)+(?:)" + tops +
                               R"()/[A-Za-z0-9._~%\-/?=&#+@]*[A-Za-z0-9_~/\-])",
                           0.6)
                       .GatedBy(R"(\.[a-z]{2,4}/)")
                       .FoundBy(findURLBarePath)},
      .Needs = {"/"},
      .Pre = [](const Scan& s) { return hasDomainPath(s); },
  }));
  out.push_back(MakePattern({
      .RName = "ipv4",
      .Type = "IP",
      .Patterns = {Pattern("ipv4", R"(\b)" + ipv4, 0.6).FoundBy(findIPv4)},
      .Validate = validateIPv4,
  }));
  out.push_back(MakePattern({
      .RName = "ipv6",
      .Type = "IP",
      .Patterns =
          {Pattern("ipv6", ipv6, 0.6, 1).GatedBy(R"(:[A-Fa-f0-9]{0,4}:)").FoundBy(findIPv6)},
      .Validate = validateIPv6,
  }));
  out.push_back(MakePattern({
      .RName = "mac",
      .Type = "OTHER",
      .Patterns = {{"mac", R"(\b(?:[0-9A-Fa-f]{2}[:-]){5}[0-9A-Fa-f]{2}\b)", 0.5}},
  }));
  out.push_back(MakePattern({
      .RName = "credit_card",
      .Type = "CARD",
      .Patterns = {Pattern("card", R"(\b(?:\d[ -]?){13,19}\b)", 0.3).FoundBy(findCardNumber)},
      .Context = {"card", "visa", "mastercard", "amex", "tarjeta", "carta", "carte"},
      .Validate = validateCreditCard,
  }));
  out.push_back(MakePattern({
      .RName = "iban",
      .Type = "ACCOUNT",
      .Patterns = {Pattern("iban_spaced",
                           R"(\b[A-Z]{2}\d{2}(?:[ \x{00A0}\-]?[A-Z0-9]{4}){2,7})"
                           R"((?:[ \x{00A0}\-]?[A-Z0-9]{1,3})?\b)",
                           0.5)
                       .FoundBy(findIBANSpaced),
                   Pattern("iban_fields",
                           R"(\bIT ?\d{2} ?[A-Z] ?\d{5} ?\d{5} ?[0-9A-Z]{12}\b)"
                           R"(|\bES ?\d{2} ?\d{4} ?\d{4} ?\d{2} ?\d{10}\b)"
                           R"(|\bFR ?\d{2} ?\d{5} ?\d{5} ?[0-9A-Z]{11} ?\d{2}\b)",
                           0.5)
                       .GatedLettersAlike()
                       .FoundBy(findIBANFields)},
      .Validate = validateIBAN,
      .Pre = [](const Scan& s) { return hasIBANStart(s); },
      .TrimRetry = true,
      .roles = {{"iban", "1"}},
  }));
  out.push_back(MakePattern({
      .RName = "swift_bic",
      .Type = "ACCOUNT",
      .Patterns = {Pattern("swift_bic", R"(\b[A-Z]{6}[0-9A-Z]{2}(?:[0-9A-Z]{3})?\b)", 0.15)
                       .FoundBy(findBIC)},
      .Context = {"swift", "bic"},
      .Validate = validateBIC,
  }));
  out.push_back(MakePattern({
      .RName = "btc",
      .Type = "OTHER",
      .Patterns = {{"btc", R"(\b[13][a-km-zA-HJ-NP-Z1-9]{25,34}\b)", 0.3}},
      .Validate = validateBTC,
  }));
  out.push_back(MakePattern({
      .RName = "uuid",
      .Type = "ID",
      .Patterns = {{"uuid",
                    R"(\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4})"
                    R"(-[0-9a-fA-F]{12}\b)",
                    0.7}},
  }));
  // The gate reads grouped account numbers by their first group and the
  // start of the next: following every group's count up to the last fills
  // its automaton with far more states, and few more lines hold the head.
  out.push_back(MakePattern({
      .RName = "account_number",
      .Type = "ACCOUNT",
      .Patterns = {Pattern("account_grouped", R"(\b\d{2,6}(?:[- ]\d{2,6}){1,4}\b)", 0.05)
                       .GatedBy(R"(\b\d{2,6}[- ]\d\d)")
                       .FoundBy(findAccountGrouped),
                   Pattern("account_bare", R"(\b\d{8,14}\b)", 0.05).FoundBy(findAccountBare)},
      .Context = {"account number", "account no", "kontonummer", "konto-nr", "kontonr",
                  "conta corrente", "conta bancaria", "de conta", "cuenta corriente", "de cuenta",
                  "de compte", "compte bancaire", "conto corrente", "di conto", "bankkonto"},
      .Validate = validateAccountNumber,
  }));
  out.push_back(MakePattern({
      .RName = "ref_number",
      .Type = "ID",
      .Patterns = {Pattern("ref",
                           R"(\b[A-Z]{1,4}[-/]\d{4,12}(?:[-/][A-Z0-9]{1,6})?\b)"
                           R"(|\b\d{4,12}(?:[-/][A-Z0-9]{1,6}){1,2}\b|\b\d{5,12}\b)",
                           0.05)
                       .FoundBy(findRefNumber)},
      .Context = {"case", "file", "ref", "reference", "expediente", "dossier", "pratica",
                  "aktenzeichen", "processo", "employee", "customer", "client", "member", "policy",
                  "invoice", "factura", "fattura", "facture", "rechnung"},
  }));
  return out;
}

}  // namespace velisk::lite
