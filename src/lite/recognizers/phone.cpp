#include "lite/recognizers/phone.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

#include <phonenumbers/phonemetadata.pb.h>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include "lite/recognizers/dates.h"
#include "lite/recognizers/recognizers.h"
#include "lite/text/ascii.h"
#include "lite/text/fold.h"
#include "lite/validators/validators.h"
#include "lite/validators/za_id.h"

// The library's compiled-in metadata, a PhoneMetadataCollection in
// protocol-buffer form: what it reads at start. The generated header that
// declares these is not installed.
namespace i18n::phonenumbers {
int metadata_size();
const void* metadata_get();
}  // namespace i18n::phonenumbers

namespace velisk::lite {
namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;
using re2::StringPiece;

const std::array<std::pair<std::string_view, std::vector<std::string_view>>, 16> kLocaleRegions = {{
    {"es", {"ES"}},
    {"eu", {"ES"}},
    {"ca", {"ES"}},
    {"gl", {"ES"}},
    {"fr", {"FR"}},
    {"it", {"IT"}},
    {"sv", {"SE"}},
    {"de", {"DE"}},
    {"en", {"US", "GB"}},
    {"af", {"ZA"}},
    {"es_MX", {"MX"}},
    {"pt_BR", {"BR"}},
    {"pt_PT", {"PT"}},
    {"en_GB", {"GB"}},
    {"en_US", {"US"}},
    {"en_ZA", {"ZA"}},
}};

const auto kPhoneContext =
    std::make_shared<const std::vector<std::string>>(std::vector<std::string>{
        "phone", "tel", "tél", "telefono", "teléfono", "telefone", "telefon", "mobile", "móvil",
        "movil", "cell", "fax", "whatsapp", "llamar", "contact", "selfoon", "telefoon", "faks"});

const RE2& legalBeforeRe() {
  static const RE2 re(
      R"((?i)(?:\b(?:reglamento|regulation|r[eè]glement|regolamento|regulamento|verordnung|)"
      R"(directiva|directive|direttiva|diretiva|richtlinie|ley(?:\s+org[aá]nica)?|)"
      R"(lei(?:\s+org[aâ]nica)?|loi(?:\s+organique)?|legge|gesetz|decreto(?:[\s-]+(?:ley|lei|legge))?|)"
      R"(decree|d[eé]cret|ordonnance|art[ií]culos?|articles?|articolo|artigo|artikel|arts?\.)|)"
      R"(\((?:ue|ce|cee|eu|ec|eec)\))\s*(?:\((?:ue|ce|cee|eu|ec|eec)\)\s*)?)"
      R"((?:(?:n\.?\s?[º°o]|nr|n[úu]m|no)\.?\s*)?$)");
  return re;
}

const RE2& zaNationalRe() {
  static const RE2 re(R"(^(?:\(0\d{2}\)|0\d{2})[ \-.]?\d{3}[ \-.]\d{4}$)");
  return re;
}

const RE2& yearNumberNumberRe() {
  static const RE2 re(R"(^(?:18|19|20)\d{2} ?/ ?\d{6} ?/ ?\d{2}$)");
  return re;
}

const RE2& numberOfYearRe() {
  static const RE2 re(R"(^(\d+)/((?:19|20)\d\d)$)");
  return re;
}

const RE2& moneyAfterRe() {
  static const RE2 re(
      R"((?i)^(?:,\d{1,2})?\s*(?:de\s+)?(?:€|\$|£|eur\b|euros?\b|usd\b|gbp\b|chf\b|sek\b|zar\b|)"
      R"(rand\b|kr\b|d[oó]lares\b|dollars?\b|pounds?\b|libras\b|reais\b|francs?\b|francos\b|)"
      R"(kronor\b|coronas\b))");
  return re;
}

const RE2& currencyBeforeRe() {
  static const RE2 re(R"((?i)(?:€|\$|£|\beur|\busd|\bgbp|\bchf|\bsek|\bzar)\s*$)");
  return re;
}

const RE2& randBeforeRe() {
  static const RE2 re(R"(\bR\s?$)");
  return re;
}

const RE2& dotThousandsRe() {
  static const RE2 re(R"(^\d{1,3}(?:\.\d{3})+$)");
  return re;
}

const RE2& decimalCommaAfterRe() {
  static const RE2 re(R"(^,\d{2}(?:\D|$))");
  return re;
}

bool found(const RE2& re, std::string_view s) {
  return RE2::PartialMatch(StringPiece(s.data(), s.size()), re);
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimAsciiSpace(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

struct Counters {
  std::atomic<uint64_t> candidates{0}, parse{0}, valid{0}, possible{0};
};

Counters& counters() {
  static Counters c;
  return c;
}

// The regions of kLocaleRegions, and NL and DK whose numbers texts often give
// after a "+", with the openings the library reads by rules of its own: two
// leading zeros in every region (also US, whose international prefix is
// "011"), the international prefixes ("011", "0[09]") and the trunk prefixes
// it may strip ("1", "0(?:[12]|4[45])|1", "(?:0|90)"), as its metadata has
// them, and the single trunk digit it strips when what is left is a possible
// number or too long (and else keeps, as a leading zero).
// ES, IT, PT and DK have no trunk prefix, so a single leading zero stays part
// of the national number there.
// The international prefixes are dropped as a "+" would be (when a 0 follows,
// the library keeps them, and no calling code opens with 0); BR's holds a
// carrier code and is left to the parse.
struct PlainRegion {
  std::string_view region;
  std::array<std::string_view, 7> opens;
  std::string_view trunk;
  std::array<std::string_view, 2> international;
};
constexpr std::array<PlainRegion, 13> kPlainRegions = {{
    {"US", {"00", "011", "1"}, "", {"011"}},
    {"GB", {"00"}, "0", {"00"}},
    {"ZA", {"00"}, "0", {"00"}},
    {"FR", {"00"}, "0", {"00"}},
    {"DE", {"00"}, "0", {"00"}},
    {"SE", {"00"}, "0", {"00"}},
    {"ES", {"00"}, "", {"00"}},
    {"IT", {"00"}, "", {"00"}},
    {"PT", {"00"}, "", {"00"}},
    {"MX", {"00", "09", "01", "02", "044", "045", "1"}, "", {"00", "09"}},
    {"BR", {"0", "90"}, "", {}},
    {"NL", {"00"}, "0", {"00"}},
    {"DK", {"00"}, "", {"00"}},
}};

// The fields of a protocol-buffer message, one by one, as the library's
// metadata holds them (its generated reader would need the protocol-buffer
// runtime, which this program does not link).
class WireFields {
 public:
  explicit WireFields(std::string_view message) : rest_(message) {}

  struct Field {
    uint32_t number = 0;
    uint32_t type = 0;       // 0: varint, 2: length-delimited, else skipped
    uint64_t value = 0;      // a varint's value
    std::string_view bytes;  // a length-delimited field's bytes
  };
  // The next field; false at the end of the message or at a malformed field.
  bool Next(Field* field) {
    uint64_t key = 0;
    if (!varint(&key)) return false;
    field->number = static_cast<uint32_t>(key >> 3);
    field->type = static_cast<uint32_t>(key & 7);
    switch (field->type) {
      case 0:
        return varint(&field->value);
      case 1:
        return skip(8);
      case 2: {
        uint64_t size = 0;
        if (!varint(&size) || size > rest_.size()) return false;
        field->bytes = rest_.substr(0, size);
        rest_.remove_prefix(size);
        return true;
      }
      case 5:
        return skip(4);
      default:
        return false;
    }
  }

  // Reads a varint from the front of the rest; false when it is cut short.
  bool varint(uint64_t* value) {
    *value = 0;
    for (int shift = 0; shift < 64 && !rest_.empty(); shift += 7) {
      const auto byte = static_cast<uint8_t>(rest_.front());
      rest_.remove_prefix(1);
      *value |= static_cast<uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return true;
    }
    return false;
  }

 private:
  bool skip(size_t n) {
    if (rest_.size() < n) return false;
    rest_.remove_prefix(n);
    return true;
  }

  std::string_view rest_;
};

// One of the library's number patterns, compiled by RE2 when first asked. The
// library matches them with ICU, at thousands of instructions a question; they
// hold no back-references or look-arounds, so whether one matches the whole
// text or a prefix of it is a question of its language alone, and RE2 answers
// it alike in a fraction of that.
class LazyPattern {
 public:
  void Set(std::string_view pattern) { pattern_ = pattern; }

  // Whether the pattern matches the text whole (ANCHOR_BOTH) or a prefix of it
  // (ANCHOR_START); nullopt when RE2 does not take the pattern.
  std::optional<bool> Match(std::string_view text, RE2::Anchor anchor) const {
    std::call_once(compiled_, [&] {
      RE2::Options options;
      options.set_never_capture(true);
      options.set_log_errors(false);
      re_ = std::make_unique<const RE2>(StringPiece(pattern_.data(), pattern_.size()), options);
    });
    if (!re_->ok()) return std::nullopt;
    return re_->Match(StringPiece(text.data(), text.size()), 0, text.size(), anchor, nullptr, 0);
  }

 private:
  std::string_view pattern_;  // in the library's metadata, which lives as long as the process
  mutable std::once_flag compiled_;
  mutable std::unique_ptr<const RE2> re_;
};

// A PhoneNumberDesc: the pattern of one type of number and its lengths.
class NumberDesc {
 public:
  void Read(std::string_view message) {
    WireFields fields(message);
    for (WireFields::Field f; fields.Next(&f);) {
      if (f.number == i18n::phonenumbers::PhoneNumberDesc::kNationalNumberPatternFieldNumber &&
          f.type == 2) {
        pattern_.Set(f.bytes);
        hasPattern_ = !f.bytes.empty();
      } else if (f.number == i18n::phonenumbers::PhoneNumberDesc::kPossibleLengthFieldNumber) {
        if (f.type == 0) addLength(f.value);
        if (f.type == 2) {  // packed
          WireFields packed(f.bytes);
          for (uint64_t v = 0; packed.varint(&v);) addLength(v);
        }
      }
    }
  }

  // IsNumberMatchingDesc: a length of the description, or any when it lists
  // none, and a whole match of its pattern (never of an empty one). nullopt
  // when RE2 does not take the pattern.
  std::optional<bool> Matches(std::string_view nsn) const {
    if (!anyLength_ && (nsn.size() >= 64 || (lengths_ >> nsn.size() & 1) == 0)) return false;
    if (!hasPattern_) return false;
    return pattern_.Match(nsn, RE2::ANCHOR_BOTH);
  }

 private:
  void addLength(uint64_t length) {
    anyLength_ = false;
    if (length < 64) lengths_ |= uint64_t{1} << length;  // -1, "not this type", sets no bit
  }

  LazyPattern pattern_;
  bool hasPattern_ = false;
  uint64_t lengths_ = 0;  // bit n: possible length n
  bool anyLength_ = true;
};

// A region's PhoneMetadata, as far as validity reads it.
class RegionNumbers {
 public:
  explicit RegionNumbers(std::string_view message) {
    using Metadata = i18n::phonenumbers::PhoneMetadata;
    // The types GetNumberTypeHelper tests after the general description, the
    // common ones first: validity asks only whether one of them matches.
    constexpr std::array<int, 10> kTypes = {
        Metadata::kFixedLineFieldNumber,  Metadata::kMobileFieldNumber,
        Metadata::kTollFreeFieldNumber,   Metadata::kPremiumRateFieldNumber,
        Metadata::kSharedCostFieldNumber, Metadata::kPersonalNumberFieldNumber,
        Metadata::kVoipFieldNumber,       Metadata::kPagerFieldNumber,
        Metadata::kUanFieldNumber,        Metadata::kVoicemailFieldNumber};
    WireFields fields(message);
    for (WireFields::Field f; fields.Next(&f);) {
      const int number = static_cast<int>(f.number);
      if (number == Metadata::kSameMobileAndFixedLinePatternFieldNumber && f.type == 0) {
        sameMobileAndFixed_ = f.value != 0;
      } else if (f.type != 2) {
        continue;
      } else if (number == Metadata::kLeadingDigitsFieldNumber) {
        hasLeadingDigits_ = true;
        leadingDigits_.Set(f.bytes);
      } else if (number == Metadata::kGeneralDescFieldNumber) {
        general_.Read(f.bytes);
      } else if (const auto* at = std::find(kTypes.begin(), kTypes.end(), number);
                 at != kTypes.end()) {
        types_[static_cast<size_t>(at - kTypes.begin())].Read(f.bytes);
      }
    }
  }

  // Whether GetNumberTypeHelper finds a type for the national significant
  // number, that is whether it is valid for the region.
  std::optional<bool> KnowsType(std::string_view nsn) const {
    const std::optional<bool> general = general_.Matches(nsn);
    if (general != true) return general;
    for (size_t i = 0; i < types_.size(); ++i) {
      // The library reads the mobile pattern only when it differs from the
      // fixed line's.
      if (i == kMobile && sameMobileAndFixed_) continue;
      const std::optional<bool> match = types_[i].Matches(nsn);
      if (match != false) return match;
    }
    return false;
  }

  // Whether the library picks this region for the number when walking its
  // calling code's regions: its leading digits open the number, or, without
  // leading digits, it knows the number's type.
  std::optional<bool> Claims(std::string_view nsn) const {
    return hasLeadingDigits_ ? leadingDigits_.Match(nsn, RE2::ANCHOR_START) : KnowsType(nsn);
  }

 private:
  static constexpr size_t kMobile = 1;  // in types_

  bool hasLeadingDigits_ = false;
  bool sameMobileAndFixed_ = false;
  LazyPattern leadingDigits_;
  NumberDesc general_;
  std::array<NumberDesc, 10> types_;
};

// The regions of one calling code, in the library's order (its main region
// first), and IsValidNumber for the numbers of that code.
class CallingCodeNumbers {
 public:
  void Add(std::string_view message) { regions_.emplace_back(message); }

  // IsValidNumber: valid for the region the library picks for the number,
  // the only one of the code or else the first that claims it. nullopt when
  // RE2 does not take a pattern asked.
  std::optional<bool> Valid(std::string_view nsn) const {
    if (regions_.size() == 1) return regions_.front().KnowsType(nsn);
    for (const RegionNumbers& region : regions_) {
      const std::optional<bool> claims = region.Claims(nsn);
      if (claims != false) return claims ? region.KnowsType(nsn) : claims;
    }
    return false;
  }

 private:
  std::deque<RegionNumbers> regions_;  // a deque adds in place: a region holds once-flags
};

std::string_view libraryMetadata() {
  return {static_cast<const char*>(i18n::phonenumbers::metadata_get()),
          static_cast<size_t>(i18n::phonenumbers::metadata_size())};
}

// The PhoneMetadata message of the geographic region in the library's
// metadata; empty when it has none.
std::string_view regionMetadata(std::string_view region) {
  WireFields collection(libraryMetadata());
  for (WireFields::Field entry; collection.Next(&entry);) {
    if (entry.number != i18n::phonenumbers::PhoneMetadataCollection::kMetadataFieldNumber ||
        entry.type != 2) {
      continue;
    }
    WireFields fields(entry.bytes);
    for (WireFields::Field f; fields.Next(&f);) {
      if (f.number == i18n::phonenumbers::PhoneMetadata::kIdFieldNumber && f.type == 2) {
        if (f.bytes == region) return entry.bytes;
        break;
      }
    }
  }
  return {};
}

struct PlainDialling {
  const PlainRegion* plain;
  int country;
  std::string code;            // the country calling code's digits
  std::string region;          // plain->region, as the library takes it
  CallingCodeNumbers numbers;  // every region of the calling code
  bool tabled;                 // numbers holds each of them
};

const std::array<PlainDialling, kPlainRegions.size()>& plainDialling(const PhoneNumberUtil& util) {
  static const auto table = [&] {
    std::array<PlainDialling, kPlainRegions.size()> out;
    for (size_t i = 0; i < out.size(); ++i) {
      PlainDialling& d = out[i];
      d.plain = &kPlainRegions[i];
      d.region = std::string(d.plain->region);
      d.country = util.GetCountryCodeForRegion(d.region);
      d.code = std::to_string(d.country);
      std::list<std::string> regions;
      util.GetRegionCodesForCountryCallingCode(d.country, &regions);
      d.tabled = !regions.empty();
      for (const std::string& r : regions) {
        const std::string_view message = regionMetadata(r);
        d.tabled = d.tabled && !message.empty();
        d.numbers.Add(message);
      }
    }
    return out;
  }();
  return table;
}

const PlainDialling* plainCountry(const PhoneNumberUtil& util, int country) {
  const auto& table = plainDialling(util);
  const auto it = std::find_if(table.begin(), table.end(),
                               [&](const PlainDialling& d) { return d.country == country; });
  return it == table.end() ? nullptr : &*it;
}

// The library documents its possibility test as reading only a number's
// length, so its answer for each calling code of kPlainRegions and each length
// of national significant number is asked once, of a number of that length;
// other codes and lengths ask the library.
constexpr size_t kLongestNational = 17;
using Possibility = PhoneNumberUtil::ValidationResult;

// The answer for a national significant number of the length, of the calling
// code of plain.
Possibility possibleLength(const PhoneNumberUtil& util, const PlainDialling& plain, size_t length) {
  static const auto table = [&] {
    std::array<std::array<Possibility, kLongestNational + 1>, kPlainRegions.size()> out{};
    for (size_t i = 0; i < out.size(); ++i) {
      PhoneNumber probe;
      probe.set_country_code(plainDialling(util)[i].country);
      uint64_t national = 1;
      for (size_t length = 1; length <= kLongestNational; ++length, national *= 10) {
        probe.set_national_number(national);
        out[i][length] = util.IsPossibleNumberWithReason(probe);
      }
    }
    return out;
  }();
  return table[static_cast<size_t>(&plain - plainDialling(util).data())][length];
}

Possibility possibility(const PhoneNumberUtil& util, const PhoneNumber& number) {
  // The national significant number: its leading zeros, then the digits.
  size_t length = number.italian_leading_zero()
                      ? static_cast<size_t>(std::max(number.number_of_leading_zeros(), 0))
                      : 0;
  for (uint64_t rest = number.national_number();; rest /= 10) {
    ++length;
    if (rest < 10) break;
  }
  const PlainDialling* plain = plainCountry(util, number.country_code());
  if (plain == nullptr || length > kLongestNational) {
    return util.IsPossibleNumberWithReason(number);
  }
  return possibleLength(util, *plain, length);
}

// Whether the number is valid, as IsValidNumber answers: from the metadata for
// the calling codes of kPlainRegions, from the library for the others.
bool valid(const PhoneNumberUtil& util, const PhoneNumber& number) {
  const PlainDialling* plain = plainCountry(util, number.country_code());
  // The national significant number: its leading zeros, then the digits.
  const int zeros =
      number.italian_leading_zero() ? std::max(number.number_of_leading_zeros(), 0) : 0;
  std::array<char, 64> nsn;
  if (plain != nullptr && plain->tabled && zeros < 32) {
    std::fill_n(nsn.begin(), zeros, '0');
    const auto end =
        std::to_chars(nsn.data() + zeros, nsn.data() + nsn.size(), number.national_number());
    const std::string_view digits(nsn.data(), static_cast<size_t>(end.ptr - nsn.data()));
    if (const std::optional<bool> v = plain->numbers.Valid(digits)) return *v;
  }
  return util.IsValidNumber(number);
}

// The library reads digits that open none of a region's international, trunk
// or country prefixes as the region's national number, digits as they are
// (a leading zero flagged); after a "+" it takes the shortest known calling
// code and reads the rest by the trunk prefix of that code's main region. Each
// calling code here is the only known one among its own prefixes, and each
// region its code's main region. A single trunk digit is dropped when what
// follows it is a possible number or too long, else kept. National digits
// that open with the region's own calling code and are too long for the
// region are read as that code and the rest, as after a "+".
// Its parse, which first normalizes the input with a dozen expressions, is
// then not needed.
bool readWithoutParse(const PhoneNumberUtil& util, const std::string& input,
                      const std::string& region, PhoneNumber* number) {
  bool international = !input.empty() && input.front() == '+';
  std::string_view digits(input);
  if (international) digits.remove_prefix(1);
  if (digits.size() < 7 || digits.size() > 15 || !allDigits(digits)) return false;
  const auto& table = plainDialling(util);
  const PlainDialling* at = nullptr;
  if (!international) {
    const auto home = std::find_if(table.begin(), table.end(), [&](const PlainDialling& d) {
      return d.plain->region == region;
    });
    if (home == table.end()) return false;
    at = &*home;
    for (std::string_view prefix : at->plain->international) {
      if (!prefix.empty() && digits.starts_with(prefix)) {
        digits.remove_prefix(prefix.size());
        international = true;
        break;
      }
    }
    if (digits.size() < 7) return false;
  }
  if (international) {
    const auto code = std::find_if(table.begin(), table.end(), [&](const PlainDialling& d) {
      return digits.starts_with(d.code);
    });
    if (code == table.end()) return false;
    at = &*code;
    digits.remove_prefix(at->code.size());
  }
  const bool ownCode = !international && digits.starts_with(at->code);
  if (ownCode) {
    if (possibleLength(util, *at, digits.size()) != PhoneNumberUtil::TOO_LONG) return false;
    digits.remove_prefix(at->code.size());
  }
  for (std::string_view open : at->plain->opens) {
    if (!open.empty() && digits.starts_with(open)) return false;
  }
  const bool trunk = !at->plain->trunk.empty() && digits.starts_with(at->plain->trunk);
  if (trunk) digits.remove_prefix(at->plain->trunk.size());
  number->set_country_code(at->country);
  uint64_t national = 0;
  for (char c : digits) national = national * 10 + static_cast<uint64_t>(c - '0');
  number->set_national_number(national);
  if (digits.front() == '0') number->set_italian_leading_zero(true);
  if (!trunk) return true;
  // The library keeps the trunk digit when what follows it is too short, of
  // an invalid length or possible only locally, except after the region's own
  // code, where it has dropped the digit before that test.
  switch (possibility(util, *number)) {
    case PhoneNumberUtil::IS_POSSIBLE:
    case PhoneNumberUtil::TOO_LONG:
      return true;
    case PhoneNumberUtil::TOO_SHORT:
    case PhoneNumberUtil::INVALID_LENGTH:
    case PhoneNumberUtil::IS_POSSIBLE_LOCAL_ONLY:
      if (!ownCode) {
        number->set_italian_leading_zero(true);
        return true;
      }
      break;
    default:
      break;
  }
  number->Clear();
  return false;
}

// The score of phoneLibraryScore; plain asks the library's own parse,
// possibility and validity tests, without the shortcuts above.
double libraryScore(const std::string& input, std::span<const std::string> regions, bool plain) {
  // The library's singleton look-up costs thousands of instructions a call.
  static const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
  Counters& n = counters();
  n.candidates.fetch_add(1, std::memory_order_relaxed);
  // A number in international form reads the same for every default region.
  const bool international = !input.empty() && input.front() == '+';
  double best = 0;
  for (const std::string& region : regions) {
    PhoneNumber number;
    bool parsed = !plain && readWithoutParse(util, input, region, &number);
    if (!parsed) {
      n.parse.fetch_add(1, std::memory_order_relaxed);
      parsed = util.Parse(input, region, &number) == PhoneNumberUtil::NO_PARSING_ERROR;
    }
    if (!parsed) {
      if (international) break;
      continue;
    }
    // The library documents the length check as more lenient than validity,
    // and a number possible only for local dialling as never valid: only an
    // IS_POSSIBLE number needs the slower validity test.
    n.possible.fetch_add(1, std::memory_order_relaxed);
    const auto reason = plain ? util.IsPossibleNumberWithReason(number) : possibility(util, number);
    if (reason == PhoneNumberUtil::IS_POSSIBLE) {
      n.valid.fetch_add(1, std::memory_order_relaxed);
      if (plain ? util.IsValidNumber(number) : valid(util, number)) {
        return 0.55;  // no region can do better
      }
      best = 0.4;
    } else if (reason == PhoneNumberUtil::IS_POSSIBLE_LOCAL_ONLY) {
      best = 0.4;
    }
    if (international) break;
  }
  return best;
}

}  // namespace

double phoneLibraryScore(const std::string& input, std::span<const std::string> regions) {
  return libraryScore(input, regions, false);
}

double phoneLibraryScorePlain(const std::string& input, std::span<const std::string> regions) {
  return libraryScore(input, regions, true);
}

std::vector<std::string> phoneLibraryExamples() {
  const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
  std::vector<std::string> out;
  for (const PlainDialling& d : plainDialling(util)) {
    std::list<std::string> regions;
    util.GetRegionCodesForCountryCallingCode(d.country, &regions);
    for (const std::string& region : regions) {
      std::set<PhoneNumberUtil::PhoneNumberType> types;
      util.GetSupportedTypesForRegion(region, &types);
      for (const auto type : types) {
        PhoneNumber example;
        if (!util.GetExampleNumberForType(region, type, &example)) continue;
        out.emplace_back();
        util.Format(example, PhoneNumberUtil::E164, &out.back());
      }
    }
  }
  return out;
}

std::string phoneLibraryInput(std::string_view candidate) {
  if (candidate.find('\t') != std::string_view::npos) return std::string(candidate);
  std::string out;
  out.reserve(candidate.size());
  for (char c : candidate) {
    if ((c >= '0' && c <= '9') || c == '+') out += c;
  }
  return out;
}

PhoneLibraryQuestions phoneLibraryQuestions() {
  const Counters& n = counters();
  return {n.candidates.load(), n.parse.load(), n.valid.load(), n.possible.load()};
}

std::vector<std::string> localeRegions(std::span<const std::string> locales) {
  std::vector<std::string> out;
  out.reserve(kPlainRegions.size());  // one allocation: no list holds more regions, ZA added
  auto add = [&](std::string_view region) {
    if (std::find(out.begin(), out.end(), region) == out.end()) out.emplace_back(region);
  };
  for (const std::string& locale : locales) {
    for (const auto& [code, regions] : kLocaleRegions) {
      if (code == locale) {
        for (std::string_view r : regions) add(r);
      }
    }
  }
  add("US");
  add("GB");
  return out;
}

bool NumberOfYear(std::string_view value, const base::Clock& clock) {
  const std::string_view v = trimAsciiSpace(value);
  StringPiece number, year;
  if (!RE2::FullMatch(StringPiece(v.data(), v.size()), numberOfYearRe(), &number, &year)) {
    return false;
  }
  if (number.size() >= 2 && number[0] == '0' && number[1] != '0') return false;
  const int y =
      (year[0] - '0') * 1000 + (year[1] - '0') * 100 + (year[2] - '0') * 10 + (year[3] - '0');
  return y <= LocalYear(clock) + 1;
}

bool NumberOfYear(std::string_view value) { return NumberOfYear(value, base::SystemClock()); }

bool zaIDShaped(std::string_view value) {
  std::string digits;
  for (char c : value) {
    if (c >= '0' && c <= '9') {
      digits += c;
    } else if (c != ' ' && c != '-') {
      return false;
    }
  }
  return digits.size() == 13 && zaIDValid(digits);
}

bool amountAround(std::string_view text, size_t start, size_t end) {
  const std::string_view after = text.substr(end, 24);
  const size_t from = start >= 8 ? start - 8 : 0;
  const std::string_view before = text.substr(from, start - from);
  if (found(moneyAfterRe(), after) || found(currencyBeforeRe(), before) ||
      found(randBeforeRe(), before)) {
    return true;
  }
  // Both shapes below need a comma right after the candidate.
  return after.starts_with(',') && found(dotThousandsRe(), text.substr(start, end - start)) &&
         found(decimalCommaAfterRe(), after);
}

namespace {

// Whether IsDate may hold for the field: without a letter (a non-ASCII byte
// may be one) only the numeric date shapes apply, and each has exactly two
// separators and at most ten bytes.
bool mayBeDate(std::string_view field) {
  int separators = 0;
  for (unsigned char c : field) {
    if (c >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    separators += c == '/' || c == '.' || c == '-';
  }
  return separators == 2 && field.size() <= 10;
}

}  // namespace

bool notAPhone(std::string_view text, size_t start, size_t end, const base::Clock& clock) {
  const std::string_view candidate = text.substr(start, end - start);
  for (size_t i = 0; i < candidate.size();) {
    const size_t stop = candidate.find_first_of(" \t()", i);
    const size_t fieldEnd = stop == std::string_view::npos ? candidate.size() : stop;
    const std::string_view field = candidate.substr(i, fieldEnd - i);
    if (!field.empty() && mayBeDate(field) && IsDate(field, clock)) return true;
    i = fieldEnd + 1;
  }
  // A number of a year and the year/number/number shape both hold a slash.
  if (candidate.find('/') != std::string_view::npos &&
      (NumberOfYear(candidate, clock) || found(yearNumberNumberRe(), candidate))) {
    return true;
  }
  if (zaIDShaped(candidate)) return true;
  return amountAround(text, start, end);
}

namespace {

// The bytes of [\d \t().\-/].
bool candidateByte(char c) {
  return isDigit(c) || c == ' ' || c == '\t' || c == '(' || c == ')' || c == '.' || c == '-' ||
         c == '/';
}

}  // namespace

std::optional<TextRange> nextPhoneCandidate(std::string_view text, size_t pos) {
  const size_t n = text.size();
  for (size_t s = pos; s < n;) {
    // At s: an optional "+", an optional "(", then the first digit at p.
    size_t p = s;
    if (text[p] == '+') ++p;
    if (p < n && text[p] == '(') ++p;
    if (p >= n || !isDigit(text[p])) {
      ++s;
      continue;
    }
    // The run of candidate bytes after p, and the last digit in it with at
    // least five bytes between p and itself: the greedy repetition backs off
    // to it.
    size_t q = p + 1;
    while (q < n && candidateByte(text[q])) ++q;
    size_t end = q;
    while (end > p + 6 && !isDigit(text[end - 1])) --end;
    if (end > p + 6) return TextRange{s, end};
    // Every start before q reaches the same q, so none of them matches.
    s = q;
  }
  return std::nullopt;
}

PhoneRecognizer::PhoneRecognizer(const base::Clock& clock) : clock_(&clock) {}

std::vector<Finding> PhoneRecognizer::Recognize(const Scan& scan) const {
  const std::string_view text = scan.text();
  std::vector<Finding> out;
  // The regions, then ZA if they lack it (localeRegions leaves room for it):
  // a South-African national shape is also read for ZA.
  std::vector<std::string> all = localeRegions(scan.locales());
  const size_t own = all.size();
  const bool hasZA = std::find(all.begin(), all.end(), "ZA") != all.end();
  if (!hasZA) all.emplace_back("ZA");
  const std::span<const std::string> regions(all.data(), own), withZA(all);
  // The library's answer depends only on its input and the regions, so a
  // number written several times in the text, in any layout, is parsed once.
  std::unordered_map<std::string, double> scores[2];  // [0]: regions, [1]: withZA
  // Phones are kept as spans first and made findings at their final count.
  struct Hit {
    size_t start, end;
    double score;
  };
  std::vector<Hit> hits;
  size_t pos = 0;
  while (const std::optional<TextRange> c = nextPhoneCandidate(text, pos)) {
    const size_t start = c->start, end = c->end;
    pos = end;
    const std::string_view cand = text.substr(start, end - start);
    const auto digits =
        std::count_if(cand.begin(), cand.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits < 7 || digits > 15 ||
        !wholeWords(text, static_cast<int64_t>(start), static_cast<int64_t>(end))) {
      continue;
    }
    const size_t from = start >= 48 ? start - 48 : 0;
    if (found(legalBeforeRe(), text.substr(from, start - from))) continue;
    if (notAPhone(text, start, end, *clock_)) continue;

    const bool za = !hasZA && found(zaNationalRe(), cand);
    auto [cached, fresh] = scores[za].try_emplace(phoneLibraryInput(cand), 0.0);
    if (fresh) cached->second = phoneLibraryScore(cached->first, za ? withZA : regions);
    if (cached->second != 0) hits.push_back({start, end, cached->second});
  }
  out.reserve(hits.size());
  for (const Hit& h : hits) {
    Finding f;
    f.Type = "PHONE";
    f.Start = static_cast<int64_t>(h.start);
    f.End = static_cast<int64_t>(h.end);
    f.Text = text.substr(h.start, h.end - h.start);
    f.Score = h.score;
    f.Source = "phone";
    f.triggers = kPhoneContext;
    out.push_back(std::move(f));
  }
  return out;
}

RecognizerPtr newPhoneRecognizer() { return std::make_unique<PhoneRecognizer>(); }

}  // namespace velisk::lite
