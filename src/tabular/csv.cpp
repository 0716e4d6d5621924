/*
 * Reads delimited text into rows and builds a one-sheet document from them. parseCSV loads the
 * file, parseCSVBytes strips the byte order mark, settles the delimiter and runs a RecordReader
 * over the text through readAll, and detectTable then works on the finished rows. The reader holds
 * only a view, so the text must outlive it and stay unchanged while it is in use. Next returns
 * false both at the end and at an oversized field, so tooLong has to be asked afterwards;
 * OpenQuoteLine is meaningful once reading has finished.
 */
#include "tabular/csv.h"

#include <algorithm>
#include <map>
#include <optional>

#include "base/file.h"
#include "base/utf8.h"
#include "tabular/detect.h"
#include "tabular/parse.h"
#include "tabular/text.h"

namespace velisk::tabular {
namespace {

// Reads records one at a time from a text.
class RecordReader {
 public:
  // The delimiter is kept as UTF-8 bytes, so one outside ASCII is matched as a sequence.
  RecordReader(std::string_view data, char32_t comma)
      : data_(data), comma_(base::utf8::Encode(comma)) {}

  // Where the field that stopped Next by its length starts.
  std::optional<size_t> tooLong() const { return too_long_; }

  // The next record; false at the end of the input, and at a field longer
  // than kMaxFieldBytes (then tooLong() gives where it starts).
  bool Next(Row& out) {
    out.clear();
    // Empty lines give no record.
    while (pos_ < data_.size()) {
      if (data_[pos_] == '\n') {
        ++pos_;
      } else if (data_[pos_] == '\r' && pos_ + 1 < data_.size() && data_[pos_ + 1] == '\n') {
        pos_ += 2;
      } else if (data_[pos_] == '\r' && pos_ + 1 == data_.size()) {
        ++pos_;
      } else {
        break;
      }
    }
    if (pos_ >= data_.size()) return false;
    for (;;) {
      std::string field;
      bool end_of_record = false;
      const size_t start = pos_;
      // A quote has a special role only as the first byte of a field; in ab"c it is ordinary text.
      if (data_[pos_] == '"') {
        const size_t quote = pos_++;
        for (;;) {
          // Measures the decoded field, where a doubled quote counts as one byte; the unquoted
          // branch measures raw bytes.
          if (field.size() > kMaxFieldBytes) {
            too_long_ = start;
            return false;
          }
          if (pos_ >= data_.size()) {
            // Text that ends inside quotes still gives a record. The quote is remembered only if a
            // line feed follows it, so "abc on the last line passes as abc, while a quote that
            // swallowed further lines can be reported.
            if (data_.find('\n', quote) != std::string_view::npos) open_quote_ = quote;
            end_of_record = true;
            break;
          }
          char c = data_[pos_];
          if (c == '"') {
            if (pos_ + 1 < data_.size() && data_[pos_ + 1] == '"') {
              field.push_back('"');
              pos_ += 2;
              continue;
            }
            size_t after = pos_ + 1;
            if (AtComma(after)) {
              pos_ = after + comma_.size();
              break;
            }
            if (AtLineEnd(after)) {
              pos_ = after;
              end_of_record = SkipLineEnd();
              break;
            }
            // A quote followed by neither delimiter nor line end is kept as text and the field
            // goes on: "5" pipe",x gives 5" pipe and then x.
            field.push_back('"');
            ++pos_;
            continue;
          }
          if (c == '\r' && pos_ + 1 < data_.size() && data_[pos_ + 1] == '\n') {
            // Line breaks inside quotes are stored as a plain line feed; a lone CR stays as it is.
            field.push_back('\n');
            pos_ += 2;
            continue;
          }
          field.push_back(c);
          ++pos_;
        }
      } else {
        for (;;) {
          if (pos_ - start > kMaxFieldBytes) {
            too_long_ = start;
            return false;
          }
          if (pos_ >= data_.size()) {
            field.assign(data_.substr(start, pos_ - start));
            end_of_record = true;
            break;
          }
          if (AtComma(pos_)) {
            field.assign(data_.substr(start, pos_ - start));
            pos_ += comma_.size();
            break;
          }
          if (AtLineEnd(pos_)) {
            field.assign(data_.substr(start, pos_ - start));
            end_of_record = SkipLineEnd();
            break;
          }
          ++pos_;
        }
      }
      out.push_back(std::move(field));
      if (end_of_record) return true;
      // Also keeps the next round from reading past the end: "a," gives the two fields "a" and "".
      if (pos_ >= data_.size()) {
        // A delimiter at the very end leaves one empty field.
        out.emplace_back();
        return true;
      }
    }
  }

 private:
  bool AtComma(size_t i) const {
    if (comma_.size() == 1) return i < data_.size() && data_[i] == comma_[0];
    return data_.substr(i).starts_with(comma_);
  }
  // LF, CR LF, or a CR that ends the input.
  bool AtLineEnd(size_t i) const {
    if (i >= data_.size()) return true;
    if (data_[i] == '\n') return true;
    // A CR between other characters is data and does not split the record.
    if (data_[i] == '\r') return i + 1 == data_.size() || data_[i + 1] == '\n';
    return false;
  }
  // Consumes the line end at pos_; always ends the record.
  bool SkipLineEnd() {
    if (pos_ < data_.size() && data_[pos_] == '\r') ++pos_;
    if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
    return true;
  }

  std::string_view data_;
  std::string comma_;
  size_t pos_ = 0;
  std::optional<size_t> too_long_;
  size_t open_quote_ = std::string_view::npos;

 public:
  // The 1-based line of a quote that opened a field and was never closed
  // while the field ran over a line end; 0 when there is none.
  size_t OpenQuoteLine() const {
    if (open_quote_ == std::string_view::npos) return 0;
    return 1 + static_cast<size_t>(std::count(data_.begin(), data_.begin() + open_quote_, '\n'));
  }
};

// Every record of the reader; a field over the limit fails the read.
base::Result<std::vector<Row>> readAll(RecordReader& r, std::string_view data) {
  std::vector<Row> rows;
  Row rec;
  while (r.Next(rec)) rows.push_back(std::move(rec));
  // Tells a stop at an oversized field from the normal end; the rows read so far are then dropped.
  // The offset is only valid for the text the reader was built on, so data must be that same text.
  if (auto at = r.tooLong()) {
    const auto line =
        std::count(data.begin(), data.begin() + static_cast<ptrdiff_t>(*at), '\n') + 1;
    return base::Failf("csv: the field at line {} (byte {}) is over the limit of {} bytes", line,
                       *at, kMaxFieldBytes);
  }
  return rows;
}

}  // namespace

base::Result<std::vector<Row>> readCSVRecords(std::string_view data, char32_t comma) {
  // An unclosed quote is no error on this path; the rest of the text becomes its field.
  RecordReader r(data, comma);
  return readAll(r, data);
}

char32_t sniffDelimiter(std::string_view data) {
  std::string_view head = data.substr(0, 65536);
  std::vector<std::string_view> lines;
  size_t i = 0;
  // The bound includes head.size() so that the loop ends by itself after a last line without a
  // line feed.
  while (i <= head.size() && lines.size() < 20) {
    size_t lf = head.find('\n', i);
    if (lf == std::string_view::npos) lf = head.size();
    std::string_view line = head.substr(i, lf - i);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!IsBlank(line)) lines.push_back(line);
    i = lf + 1;
  }
  if (lines.empty()) return ',';
  static constexpr char32_t kCandidates[] = {',', ';', '\t', '|'};
  char32_t choice = 0;
  int64_t best = 0;
  for (char32_t cand : kCandidates) {
    std::map<size_t, int64_t> counts;
    for (std::string_view line : lines) {
      // Each line is read as a record of its own, so delimiters inside quotes do not count; a
      // quoted field that spans lines is seen in parts.
      RecordReader r(line, cand);
      Row rec;
      if (r.Next(rec)) ++counts[rec.size()];
    }
    size_t mode = 0;
    int64_t freq = 0;
    for (const auto& [fields, n] : counts) {
      if (n >= freq) {  // ascending field counts: the larger wins a tie
        mode = fields;
        freq = n;
      }
    }
    // Fewer than two fields in the usual line means that the candidate does not split this text.
    if (mode < 2) continue;
    // The candidate with the most lines agreeing on a field count wins, and a tie keeps the
    // earlier one. For name;price, tea;1,50 and milk;0,90 the comma gets 2 lines with two fields,
    // the semicolon 3, so the semicolon is chosen.
    if (choice == 0 || freq > best) {
      choice = cand;
      best = freq;
    }
  }
  return choice == 0 ? U',' : choice;
}

base::Result<Doc> parseCSVBytes(std::string data, bool tsv) {
  CSVMeta meta;
  meta.HasBOM = data.starts_with("\xEF\xBB\xBF");
  meta.CRLF = data.find("\r\n") != std::string::npos;
  // Done before sniffing and reading, since the mark would otherwise stick to the first header and
  // hide a quote that opens it. The erase also shifts the byte offsets given in errors by three.
  if (meta.HasBOM) data.erase(0, 3);
  meta.Comma = tsv ? U'\t' : sniffDelimiter(data);
  Sheet sheet;
  RecordReader reader(data, meta.Comma);
  auto rows = readAll(reader, data);
  if (!rows) return base::Fail(rows.error());
  // Valid only after readAll, which is what makes the reader meet the open quote.
  if (size_t line = reader.OpenQuoteLine(); line > 0) {
    return base::Failf("line {}: quoted field is never closed", line);
  }
  sheet.Rows = std::move(*rows);
  detectTable(sheet);
  Doc doc;
  doc.Sheets.push_back(std::move(sheet));
  doc.CSV = meta;
  return doc;
}

base::Result<Doc> parseCSV(const std::string& path) {
  auto data = base::ReadFile(path);
  if (!data) return base::Fail(data.error());
  // Only ".tsv" fixes the tab; under other extensions the content decides, and may still lead to a
  // tab.
  return parseCSVBytes(std::move(*data), pathExt(path) == ".tsv");
}

}  // namespace velisk::tabular
