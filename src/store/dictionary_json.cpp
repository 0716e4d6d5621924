// JSON forms of dictionaries and catalog entries, and the built-in catalog.
#include "store/dictionary.h"
#include "store/timestamp.h"

namespace velisk::store {

namespace {

// Builds the built-in PII catalog and turns dictionaries, entries and catalog rows into the JSON
// objects sent out. The helper here fills one system row from literals, and BuiltinPIIFields
// gathers those rows into a list that is built once and shared read-only; EnsurePIICatalog later
// copies it into an organisation's table. The ToJson overloads read only the struct they are
// given, so counts and times must already be filled in by the store, and the combined form nests
// the output of the two simpler ones.
PIIFieldCatalogEntry Row(const char* type, const char* label, const char* locale, int64_t sort,
                         const char* description) {
  PIIFieldCatalogEntry e;
  // The type doubles as the ID, so the row for "EMAIL" has ID "EMAIL" and Type "EMAIL".
  // CreatePIICatalogEntry uses the same convention when a custom entry comes without an ID.
  e.ID = e.Type = type;
  e.Label = label;
  e.Locale = locale;
  e.SortOrder = sort;
  e.Description = description;
  // Marks the row as built in. OrgID and both times keep their defaults, because the row belongs
  // to no organisation until EnsurePIICatalog stores it with an org_id and the current time.
  e.IsSystem = true;
  return e;
}

}  // namespace

// Returns a reference to a list that lives until the program ends, so callers may keep it but
// cannot change it.
const std::vector<PIIFieldCatalogEntry>& BuiltinPIIFields() {
  // A function-local static is built on the first call, and C++ guarantees that concurrent first
  // calls build it once. The sort values rise through the list in blocks with gaps (names 10 to
  // 14, dates 20 and 21, OTHER_ID last at 200), so a custom entry with sort order 15 lists between
  // GENDER and DATE.
  static const std::vector<PIIFieldCatalogEntry> rows = {
      Row("NAME", "Names", "INTL", 10, "Full names, given names, family names"),
      Row("GIVEN_NAME", "Given names", "INTL", 11, "First names and given names"),
      Row("FAMILY_NAME", "Family names", "INTL", 12, "Last names, surnames, and family names"),
      Row("DOB", "Dates of birth", "INTL", 13, "Dates of birth and age indicators"),
      Row("GENDER", "Gender references", "INTL", 14, "Gender references and pronouns"),
      Row("DATE", "Dates", "INTL", 20, "Personal timeline dates and date ranges"),
      Row("AGE", "Age values", "INTL", 21, "Age values and age references"),
      Row("LOCATION", "Locations and place names", "INTL", 30, "Locations, regions, and place names"),
      Row("ADDRESS", "Postal addresses", "INTL", 31, "Postal and mailing addresses"),
      Row("ZIP_CODE", "Postal / ZIP codes", "INTL", 32, "Postal codes and ZIP codes"),
      Row("CITY", "City names", "INTL", 33, "City and town names"),
      Row("COUNTRY", "Country names", "INTL", 34, "Country names"),
      Row("COORDINATES", "GPS coordinates and geolocation data", "INTL", 35, "GPS coordinates and geolocation data"),
      Row("ORG", "Organizations and company names", "INTL", 40, "Organizations, companies, and institutions"),
      Row("JOB_TITLE", "Job titles and roles", "INTL", 41, "Job titles, positions, and professional roles"),
      Row("EMAIL", "Email addresses", "INTL", 50, "Email addresses"),
      Row("PHONE", "Phone numbers", "INTL", 51, "Phone numbers"),
      Row("FAX", "Fax numbers", "INTL", 52, "Fax numbers"),
      Row("SSN_US", "US Social Security numbers", "US", 60, "US Social Security numbers"),
      Row("DNI_ES", "Spanish DNI", "ES", 61, "Spanish national identity document (DNI)"),
      Row("NIE_ES", "Spanish NIE", "ES", 62, "Spanish foreigner identity number (NIE)"),
      Row("NIF_ES", "Spanish NIF / CIF", "ES", 63, "Spanish tax identification number (NIF/CIF)"),
      Row("PASSPORT", "Passport numbers", "INTL", 64, "Passport numbers"),
      Row("DRIVER_LICENSE", "Driver license numbers", "INTL", 65, "Driver license numbers"),
      Row("TAX_ID", "Tax identifiers", "INTL", 66, "Tax identification numbers"),
      Row("NATIONAL_ID", "National identity numbers (other)", "INTL", 67, "National identity numbers not covered by specific types"),
      Row("IBAN", "IBANs", "INTL", 70, "International Bank Account Numbers"),
      Row("BANK_ACCOUNT", "Bank account numbers", "INTL", 71, "Bank account and routing numbers"),
      Row("CREDIT_CARD", "Credit card numbers", "INTL", 72, "Credit and debit card numbers"),
      Row("SWIFT_BIC", "SWIFT/BIC codes", "INTL", 73, "SWIFT and BIC codes"),
      Row("IP", "IP addresses", "INTL", 80, "IP addresses (v4 and v6)"),
      Row("URL", "URLs and web addresses", "INTL", 81, "URLs and web addresses"),
      Row("MAC_ADDRESS", "MAC addresses", "INTL", 82, "MAC addresses"),
      Row("USERNAME", "Usernames and handles", "INTL", 83, "Usernames and social media handles"),
      Row("PASSWORD", "Passwords and secrets", "INTL", 84, "Passwords and secret tokens"),
      Row("EMPLOYEE_ID", "Employee identifiers", "INTL", 90, "Employee identifiers and staff numbers"),
      Row("CUSTOMER_ID", "Customer identifiers", "INTL", 91, "Customer identifiers and account numbers"),
      Row("CASE_ID", "Case, file, or ticket identifiers", "INTL", 92, "Case numbers, file numbers, and ticket IDs"),
      Row("INVOICE_ID", "Invoice and order numbers", "INTL", 93, "Invoice numbers and order IDs"),
      Row("LICENSE_PLATE", "Vehicle license plates", "INTL", 94, "Vehicle license plate numbers"),
      Row("HEALTH_ID", "Health or insurance identifiers", "INTL", 100, "Health insurance IDs and medical plan numbers"),
      Row("MEDICAL_RECORD", "Medical record numbers", "INTL", 101, "Medical record numbers"),
      Row("BIOMETRIC", "Biometric data references", "INTL", 102, "Biometric data references (fingerprint, iris, etc.)"),
      Row("SIGNATURE", "Signatures and signature mentions", "INTL", 103, "Signatures and signature mentions"),
      Row("OTHER_ID", "Other unique personal identifiers", "INTL", 200, "Other unique personal identifiers not covered above"),
  };
  return rows;
}

// Writes entry_count exactly as the struct holds it; nothing is counted here, so the value is only
// as good as the read that filled it.
base::OrderedJson ToJson(const Dictionary& d) {
  // Each inner pair starts with a string, which makes the braces form a JSON object rather than an
  // array. The ordered type keeps the keys in the order written here.
  return {{"id", d.ID},
          {"user_id", d.UserID},
          {"org_id", d.OrgID},
          {"name", d.Name},
          {"is_default", d.IsDefault},
          {"entry_count", d.EntryCount},
          {"created_at", JsonTime(d.CreatedAt)},
          {"updated_at", JsonTime(d.UpdatedAt)}};
}

base::OrderedJson ToJson(const DictionaryEntry& e) {
  return {{"id", e.ID},
          {"dictionary_id", e.DictionaryID},
          {"original", e.Original},
          {"replacement", e.Replacement},
          {"source_document_id", e.SourceDocumentID},
          {"source_file", e.SourceFile},
          {"created_at", JsonTime(e.CreatedAt)},
          {"updated_at", JsonTime(e.UpdatedAt)}};
}

// The entry_count inside "dictionary" and the length of "entries" come from separate fields.
// GetDictionary sets them to agree, and code that fills the struct by hand has to do the same.
base::OrderedJson ToJson(const DictionaryWithEntries& d) {
  // Starts as null and becomes an array at the first push_back. A dictionary without entries is
  // therefore written as "entries": null, not as an empty array, and readers must accept both
  // forms.
  base::OrderedJson entries = nullptr;
  for (const auto& e : d.Entries) entries.push_back(ToJson(e));
  return {{"dictionary", ToJson(d.Dict)}, {"entries", entries}};
}

// A row taken straight from BuiltinPIIFields gives org_id 0 here, while one read through
// ListPIICatalog carries its organisation's number.
base::OrderedJson ToJson(const PIIFieldCatalogEntry& e) {
  return {{"id", e.ID},
          {"org_id", e.OrgID},
          {"label", e.Label},
          {"type", e.Type},
          {"locale", e.Locale},
          {"description", e.Description},
          {"is_system", e.IsSystem},
          {"sort_order", e.SortOrder},
          {"created_at", JsonTime(e.CreatedAt)},
          {"updated_at", JsonTime(e.UpdatedAt)}};
}

}  // namespace velisk::store
