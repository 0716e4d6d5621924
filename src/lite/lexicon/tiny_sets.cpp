/*
 * Builds a hash table that maps a word to a byte of flag bits, and holds the word lists such a
 * table can be filled from. keysOf flattens several lists into pairs of word and bits, the
 * constructor merges pairs with the same word into one slot, and a look-up reads that slot back.
 * The table keeps views, not copies; the words here are string literals, so views of them last for
 * the whole run. The lists are filled during static initialization, so another source file's
 * global initializer could read them too early.
 */
#include "lite/lexicon/tiny_sets.h"

#include <bit>

#include "lite/lexicon/tiny_hash.h"

namespace velisk::lite {

// Twice the keys plus one, rounded up to a power of two: 3 keys give 7, so 8 slots, and no keys
// give 1 slot. Fewer than half the slots are ever used, so a probe always meets a free one and
// ends.
keyMasks::keyMasks(const std::vector<std::pair<std::string_view, uint8_t>>& keys)
    : slots_(std::bit_ceil(keys.size() * 2 + 1)) {
  const size_t mask = slots_.size() - 1;
  for (const auto& [key, bits] : keys) {
    // Masking works as a remainder only because the size is a power of two. On a clash the probe
    // steps on and wraps, from slot 7 to slot 0 in a table of 8.
    size_t i = tinyHash(key) & mask;
    while (slots_[i].used && !sameBytes(slots_[i].key, key)) i = (i + 1) & mask;
    slots_[i].key = key;
    slots_[i].used = true;
    // Bits are joined, not overwritten: a word listed with 1 and again with 2 ends with 3, in
    // whatever order the pairs come.
    slots_[i].bits |= bits;
  }
}

// Follows the same probe path as the constructor. Slots are never freed, so the first unused one
// proves that key is absent. A key listed with bits 0 reads the same as one not listed.
uint8_t keyMasks::of(std::string_view key) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = tinyHash(key) & mask; slots_[i].used; i = (i + 1) & mask)
    if (sameBytes(slots_[i].key, key)) return slots_[i].bits;
  return 0;
}

// A word in several sets comes out once for each, such as "de" from tinyParticles and dutchWords,
// and the keyMasks constructor joins its bits. The set pointers must not be null.
std::vector<std::pair<std::string_view, uint8_t>> keysOf(
    std::initializer_list<std::pair<const WordSet*, uint8_t>> sets) {
  std::vector<std::pair<std::string_view, uint8_t>> out;
  for (const auto& [set, bits] : sets)
    for (std::string_view key : *set) out.emplace_back(key, bits);
  return out;
}

// Matched byte for byte as whole words: "dr" is found, "Dr" and "dr." are not, so the key must be
// lower-cased and rid of its full stop first.
const WordSet tinyHonorifics = {
    "don", "doña", "dña", "dª", "sr", "sra", "srta", "sres", "mr", "mrs", "ms", "miss", "dr", "dra",
    "herr", "herrn", "frau", "fru", "mme", "mlle", "sig", "sigra", "signor", "signora", "senhor",
    "senhora", "senyor", "senyora", "monsieur", "madame", "prof", "dott", "dottssa", "ing", "lic",
    "sgt", "cpl", "insp", "mnr", "mev", "mej", "ds", "adv", "regter",
};

const WordSet tinyParticles = {
    "de", "del", "da", "das", "do", "dos", "di", "della", "van", "von", "der", "den", "du", "le",
    "la", "y", "i", "e", "zu", "ten", "ter", "al", "bin", "ben", "ap",
};

const WordSet nobleTitles = {
    "freiherr", "freifrau", "graf", "gräfin", "baron", "baronin", "prinz", "prinzessin", "fürst",
    "fürstin", "edler", "ritter", "conde", "condesa", "marqués", "marquesa", "duque", "duquesa",
    "vizconde", "barón", "baronesa",
};

// All three are in tinyParticles too, so a table built from both sets gives them the bits of both.
const WordSet tinyConjunctions = {
    "y", "i", "e",
};

// German months spelled as in English, such as "april" and "november", stand once, among the
// English ones. The words of tinyWeekdays are repeated here, so a day added to one list must be
// added to the other to keep them in step.
const WordSet tinyClosedWords = {
    "january", "february", "march", "april", "may", "june", "july", "august", "september",
    "october", "november", "december", "januar", "februar", "märz", "mai", "juni", "juli",
    "oktober", "dezember", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday",
    "sunday", "montag", "dienstag", "mittwoch", "donnerstag", "freitag", "samstag", "sonnabend",
    "sonntag", "english", "british", "scottish", "welsh", "irish", "american", "canadian",
    "australian", "spanish", "catalan", "basque", "galician", "portuguese", "brazilian", "mexican",
    "argentine", "argentinian", "chilean", "colombian", "peruvian", "venezuelan", "cuban", "french",
    "german", "italian", "dutch", "belgian", "swiss", "austrian", "swedish", "norwegian", "danish",
    "finnish", "polish", "czech", "slovak", "hungarian", "romanian", "bulgarian", "greek",
    "turkish", "russian", "ukrainian", "chinese", "japanese", "korean", "indian", "pakistani",
    "arab", "arabic", "moroccan", "algerian", "egyptian", "nigerian", "african", "european",
    "asian", "hispanic", "latino", "muslim", "jewish", "catholic", "protestant", "islamic", "hindu",
    "buddhist", "christmas", "easter",
};

// Opening and closing words share this set, so a hit does not tell "dear" from "regards". A phrase
// such as "buenos días" can match only by its first word.
const WordSet tinyGreetings = {
    "dear", "hi", "hello", "hey", "hola", "buenos", "buenas", "querido", "querida", "queridos",
    "estimado", "estimada", "estimados", "estimadas", "apreciado", "apreciada", "distinguido",
    "distinguida", "benvolgut", "benvolguda", "benvolguts", "benvolgudes", "estimat", "estimats",
    "bon", "bona", "prezado", "prezada", "prezados", "caro", "cara", "cari", "carissimo",
    "carissima", "olá", "oi", "gentile", "gentili", "gentilissimo", "gentilissima", "egregio",
    "egregia", "spettabile", "ciao", "buongiorno", "buonasera", "salve", "sehr", "liebe", "lieber",
    "hallo", "guten", "moin", "bonjour", "bonsoir", "cher", "chère", "chers", "salut", "coucou",
    "hej", "hejsan", "kära", "bästa", "hei", "kaixo", "agur", "atentamente", "saludos",
    "cordialmente", "cordialment", "atentament", "salutacions", "regards", "best", "thanks",
    "cheers", "sincerely", "gracias", "obrigado", "obrigada", "grazie", "danke", "merci", "tack",
    "mvh", "hälsningar", "cumprimentos", "abraços", "abrazos", "besos", "cordiali", "distinti",
    "amitiés", "bisous", "herzliche", "freundliche", "viele", "atenciosamente",
};

const WordSet tinyWeekdays = {
    "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday", "montag",
    "dienstag", "mittwoch", "donnerstag", "freitag", "samstag", "sonnabend", "sonntag",
};

const WordSet tinyInstitutionWords = {
    "court", "courts", "tribunal", "tribunale", "tribunais", "ministry", "ministerio", "ministério",
    "ministère", "ministero", "ministerium", "council", "conseil", "consiglio", "consejo",
    "conselho", "government", "gobierno", "governo", "gouvernement", "regierung", "parliament",
    "parlamento", "parlement", "commission", "comisión", "comissão", "commissione", "committee",
    "comité", "comitato", "agency", "agencia", "agência", "agenzia", "police", "policía", "polícia",
    "polizia", "polizei", "office", "oficina", "bureau", "university", "universidad",
    "universidade", "università", "universität", "hospital", "ospedale", "klinikum", "school",
    "escuela", "escola", "scuola", "schule", "bank", "banco", "banca", "banque", "fiscalía",
    "procuradoría", "defensoría", "defensoria", "supremo", "supreme", "federal", "nacional",
    "national", "republic", "república", "kingdom", "reino", "union", "unión", "união", "turma",
    "câmara", "cámara", "chamber", "senate", "senado", "assembly", "asamblea", "assembleia",
    "département", "departamento", "department", "registry", "registro",
};

// "好" and "好的" both stand here because a look-up matches the whole key, never just its beginning.
// For the same reason "будь ласка" is entered as two separate words.
const WordSet tinyForeignCommon = {
    "好的", "谢谢", "你好", "是的", "不是", "没问题", "再见", "好", "对", "嗯", "哈哈", "早上好", "晚安", "謝謝", "ありがとう",
    "こんにちは", "はい", "いいえ", "おはよう", "감사합니다", "안녕하세요", "네", "아니요", "고마워요", "дякую", "спасибо",
    "привет", "добрий", "добрый", "доброе", "да", "нет", "хорошо", "пожалуйста", "будь", "ласка",
    "так", "ні", "привіт", "ευχαριστώ", "γεια", "ναι", "όχι", "καλημέρα", "شكرا", "مرحبا", "السلام",
    "عليكم", "نعم", "لا", "تمام", "שלום", "כן", "לא", "תודה", "धन्यवाद", "नमस्ते", "हाँ", "नहीं",
    "ठीक", "है",
};

const WordSet outsideTitles = {
    "ds", "me", "regter",
};

// A subset of tinyParticles that leaves out, among others, "y", "bin" and "al".
const WordSet honorificParticles = {
    "van", "der", "den", "de", "du", "le", "la", "von", "ten", "ter", "da", "dos", "del",
};

const WordSet afrikaansWords = {
    "nie", "ek", "jy", "julle", "hulle", "baie", "vir", "hierdie", "daardie", "soos", "sal",
    "gewees", "sy", "hy", "asseblief", "inligting", "persoonlike", "maatskappy", "nommer", "geagte",
    "groete", "dae", "kry", "sê", "skryf", "skool", "vra", "gee", "sien", "dink", "hê", "vandag",
    "gister", "môre", "mense", "kinders", "binne", "sewe", "ses", "vyf", "agt", "dokument",
    "versoek", "beskerming", "aansoek", "aansoeker", "mevrou", "dankie", "ingesluit", "bogenoemde",
    "verskaf", "ooreenkoms", "tydens", "betrokke", "kontrak", "werkgewer", "skuld",
    "verantwoordelike", "sonder", "kennisgewing", "aangeheg",
};

// Shares no word with afrikaansWords, even where spellings are close, as in "verzoek" and
// "versoek", so one word can hit only one of the two sets.
const WordSet dutchWords = {
    "de", "een", "zijn", "niet", "ik", "jij", "wij", "zij", "hij", "mijn", "voor", "zoals", "naar",
    "nu", "zal", "deze", "bij", "wordt", "worden", "uw", "ze", "zich", "door", "heeft", "hebben",
    "onze", "hun", "hen", "er", "zo", "zou", "kunnen", "moeten", "waren", "werd", "alsjeblieft",
    "gegevens", "vriendelijke", "groeten", "mevrouw", "geachte", "verzoek", "tijdens", "mensen",
    "kinderen", "dagen", "zeven", "zes", "vijf", "acht", "bescherming", "aanvraag", "werkgever",
};

}  // namespace velisk::lite
