// A document's report, editor versions, cell pairs and output hash.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <limits>
#include <memory>

#include "base/file.h"
#include "base/random.h"
#include "store/internal.h"
#include "store/store.h"
#include "store/timestamp.h"

namespace velisk::store {

// An empty text stays an empty blob with no gzip header, and GunzipText maps it back to an empty
// text.
Result<std::string> GzipText(std::string_view text) {
  if (text.empty()) return std::string();
  // zlib counts input in a uInt, so a longer text would be cut short by the cast to avail_in
  // below.
  if (text.size() > std::numeric_limits<uInt>::max()) {
    return base::Failf("gzip: a text of {} bytes is too large", text.size());
  }
  z_stream zs{};
  // 15 + 16: a gzip wrapper rather than zlib's own.
  if (int rc = deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
      rc != Z_OK) {
    return base::Failf("gzip: start: zlib error {}", rc);
  }
  // deflateBound gives the worst-case compressed size, so a single deflate call with Z_FINISH can
  // take the whole text without a loop.
  std::string out(deflateBound(&zs, text.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  // Drops the unused end of the buffer; left in place, it would follow the stream as extra bytes,
  // which GunzipText treats as damage.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  // Only Z_STREAM_END means the stream is complete; Z_OK here would mean output was still pending.
  if (rc != Z_STREAM_END) return base::Failf("gzip: zlib error {}", rc);
  return out;
}

// Reverses GzipText. Damage of any kind yields an empty string rather than an error, so callers
// cannot tell a damaged blob from an empty text.
std::string GunzipText(std::string_view bytes) {
  if (bytes.empty()) return {};
  z_stream zs{};
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return {};
  std::string out;
  char buf[65536];
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  int rc;
  // Unpacks in pieces of at most 64 KiB, as the final size is not known beforehand. A text of
  // 150,000 bytes arrives as 65,536, 65,536 and 18,928 bytes.
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    // A truncated stream ends here too: with no input left inflate reports Z_BUF_ERROR, so the
    // loop cannot spin forever. What was unpacked so far is dropped.
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      return {};
    }
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc != Z_STREAM_END);
  bool trailing = zs.avail_in != 0;
  inflateEnd(&zs);
  return trailing ? std::string() : out;  // bytes after the stream: damaged
}

// Hashes the file in 64 KiB pieces, so memory use does not grow with its size. The result is 64
// lowercase hex digits, even for an empty file, and so never the empty string that marks a missing
// hash in the documents table.
Result<std::string> FileSHA256(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::ErrnoError("open " + path, errno));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr);
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before any data came, so it is simply tried again.
      if (errno == EINTR) continue;
      // Kept before close, which may set errno itself.
      int e = errno;
      ::close(fd);
      return base::Fail(base::ErrnoError("read " + path, e));
    }
    if (n == 0) break;
    EVP_DigestUpdate(md.get(), buf, static_cast<size_t>(n));
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(md.get(), digest, &len);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    // High half first: the byte 0xa7 becomes "a7".
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// ---- Reports

Status Store::InsertDocumentReport(const Context& ctx, const DocumentReport& r) {
  // The three long texts are stored compressed. All of them are packed and checked before the
  // statement runs, so a failure leaves any earlier report as it was.
  auto sp = GzipText(r.SystemPrompt), ro = GzipText(r.RawOutput), et = GzipText(r.ExtractedText);
  for (const auto* gz : {&sp, &ro, &et}) {
    if (!*gz) return base::FailWrap("store report", gz->error());
  }
  // A document has at most one report. On a second insert each column but the key is overwritten,
  // so nothing of the old report survives. Values are bound by position: the column list, the
  // update list and the arguments must change together, as must the SELECT in GetDocumentReport.
  return internal::Done(db_.Exec(
      ctx,
      "INSERT INTO document_reports (document_id, provider, model_name, server_url, "
      "finish_reason, chunk_count, file_bytes, text_bytes, output_bytes, raw_output_bytes, "
      "prompt_bytes, prompt_tokens, completion_tokens, reasoning_tokens, total_tokens, "
      "est_prompt_tokens, est_output_tokens, extract_ms, model_ms, parse_ms, rewrite_ms, "
      "reasoning_ms, total_ms, started_at, ended_at, cost_total, cost_currency, system_prompt_gz, "
      "raw_output_gz, extracted_text_gz, leaks_remaining) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
      "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(document_id) DO UPDATE SET provider=excluded.provider, "
      "model_name=excluded.model_name, server_url=excluded.server_url, "
      "finish_reason=excluded.finish_reason, chunk_count=excluded.chunk_count, "
      "file_bytes=excluded.file_bytes, text_bytes=excluded.text_bytes, "
      "output_bytes=excluded.output_bytes, raw_output_bytes=excluded.raw_output_bytes, "
      "prompt_bytes=excluded.prompt_bytes, prompt_tokens=excluded.prompt_tokens, "
      "completion_tokens=excluded.completion_tokens, reasoning_tokens=excluded.reasoning_tokens, "
      "total_tokens=excluded.total_tokens, est_prompt_tokens=excluded.est_prompt_tokens, "
      "est_output_tokens=excluded.est_output_tokens, extract_ms=excluded.extract_ms, "
      "model_ms=excluded.model_ms, parse_ms=excluded.parse_ms, rewrite_ms=excluded.rewrite_ms, "
      "reasoning_ms=excluded.reasoning_ms, total_ms=excluded.total_ms, "
      "started_at=excluded.started_at, ended_at=excluded.ended_at, "
      "cost_total=excluded.cost_total, cost_currency=excluded.cost_currency, "
      "system_prompt_gz=excluded.system_prompt_gz, raw_output_gz=excluded.raw_output_gz, "
      "extracted_text_gz=excluded.extracted_text_gz, leaks_remaining=excluded.leaks_remaining",
      r.DocumentID, r.Provider, r.ModelName, r.ServerURL, r.FinishReason, r.ChunkCount, r.FileBytes,
      r.TextBytes, r.OutputBytes, r.RawOutputBytes, r.PromptBytes, r.PromptTokens,
      r.CompletionTokens, r.ReasoningTokens, r.TotalTokens, r.EstPromptTokens, r.EstOutputTokens,
      r.ExtractMs, r.ModelMs, r.ParseMs, r.RewriteMs, r.ReasoningMs, r.TotalMs, r.StartedAt,
      r.EndedAt, r.CostTotal, r.CostCurrency, db::Blob{*sp}, db::Blob{*ro}, db::Blob{*et},
      r.LeaksRemaining));
}

Result<DocumentReport> Store::GetDocumentReport(const Context& ctx,
                                                const std::string& document_id) {
  auto row = db_.QueryRow(
      ctx,
      "SELECT document_id, provider, model_name, server_url, finish_reason, chunk_count, "
      "file_bytes, text_bytes, output_bytes, raw_output_bytes, prompt_bytes, prompt_tokens, "
      "completion_tokens, reasoning_tokens, total_tokens, est_prompt_tokens, est_output_tokens, "
      "extract_ms, model_ms, parse_ms, rewrite_ms, reasoning_ms, total_ms, started_at, ended_at, "
      "cost_total, cost_currency, system_prompt_gz, raw_output_gz, extracted_text_gz, "
      "leaks_remaining FROM document_reports WHERE document_id = ?",
      document_id);
  if (!row) return base::Fail(internal::NotFoundIfNoRows(row.error()));
  DocumentReport r;
  // Scan fills its targets in the order of the SELECT list. The last three text fields hold gzip
  // bytes at this point and are not readable until unpacked below.
  row->Scan(r.DocumentID, r.Provider, r.ModelName, r.ServerURL, r.FinishReason, r.ChunkCount,
            r.FileBytes, r.TextBytes, r.OutputBytes, r.RawOutputBytes, r.PromptBytes,
            r.PromptTokens, r.CompletionTokens, r.ReasoningTokens, r.TotalTokens,
            r.EstPromptTokens, r.EstOutputTokens, r.ExtractMs, r.ModelMs, r.ParseMs, r.RewriteMs,
            r.ReasoningMs, r.TotalMs, r.StartedAt, r.EndedAt, r.CostTotal, r.CostCurrency,
            r.SystemPrompt, r.RawOutput, r.ExtractedText, r.LeaksRemaining);
  // A damaged blob leaves its field empty while the rest of the report is still returned.
  r.SystemPrompt = GunzipText(r.SystemPrompt);
  r.RawOutput = GunzipText(r.RawOutput);
  r.ExtractedText = GunzipText(r.ExtractedText);
  return r;
}

// ---- Cell pairs and column plan

Status Store::InsertDocumentCellPairs(const Context& ctx, const std::string& document_id,
                                      const std::vector<tabular::ValuePair>& pairs) {
  if (document_id.empty()) return base::Fail("document id required");
  // No pairs still makes the text "[]", which is compressed like any other list and reads back as
  // an empty one.
  base::OrderedJson list = base::OrderedJson::array();
  for (const tabular::ValuePair& p : pairs) list.push_back(tabular::ToJson(p));
  auto blob = GzipText(base::DumpJson(list));
  if (!blob) return base::FailWrap("store cell pairs", blob.error());
  // Replaces the document's whole list; pairs from an earlier call are not merged in.
  return internal::Done(db_.Exec(ctx,
                                 "INSERT INTO document_cell_pairs (document_id, pairs_gz) "
                                 "VALUES (?, ?) ON CONFLICT(document_id) DO UPDATE SET "
                                 "pairs_gz=excluded.pairs_gz",
                                 document_id, db::Blob{*blob}));
}

Result<std::vector<tabular::ValuePair>> Store::GetDocumentCellPairs(
    const Context& ctx, const std::string& document_id) {
  auto row = db_.QueryRow(ctx, "SELECT pairs_gz FROM document_cell_pairs WHERE document_id = ?",
                          document_id);
  if (!row) {
    // A document without stored pairs is a normal case and gives an empty list, whereas
    // GetDocumentReport passes its missing row through NotFoundIfNoRows.
    if (base::Is(row.error(), db::ErrNoRows)) return std::vector<tabular::ValuePair>{};
    return base::Fail(row.error());
  }
  std::string text = GunzipText(row->Text(0));
  // An empty or damaged blob also reads as no pairs. Only text that unpacks well but is not a
  // valid list of pairs is reported as an error.
  if (text.empty()) return std::vector<tabular::ValuePair>{};
  auto j = base::ParseJson(text);
  if (!j) return base::FailWrap("decode cell pairs", j.error());
  auto pairs = tabular::ValuePairsFromJson(*j);
  if (!pairs) return base::FailWrap("decode cell pairs", pairs.error());
  return pairs;
}

Status Store::DeleteDocumentCellPairs(const Context& ctx, const std::string& document_id) {
  return internal::Done(
      db_.Exec(ctx, "DELETE FROM document_cell_pairs WHERE document_id = ?", document_id));
}

Status Store::SetDocumentColumnPlan(const Context& ctx, const std::string& document_id,
                                    std::string_view plan_json) {
  // The plan is stored as given, without being parsed. ExpectChange handles the result because the
  // update depends on a row with this id already being there.
  return internal::ExpectChange(db_.Exec(ctx, "UPDATE documents SET column_plan_json=? WHERE id=?",
                                         plan_json, document_id));
}

// ---- Output hashes

Status Store::SetDocumentOutputHash(const Context& ctx, const std::string& document_id,
                                    std::string_view hash) {
  return internal::ExpectChange(
      db_.Exec(ctx, "UPDATE documents SET output_sha256=? WHERE id=?", hash, document_id));
}

Result<Document> Store::FindDocumentByOutputHash(const Context& ctx, int64_t user_id,
                                                 std::string_view hash) {
  // An empty output_sha256 means that no hash was recorded, so searching for it would match any of
  // the user's unhashed documents.
  if (hash.empty()) return base::Fail(base::ErrNotFound);
  // Several documents can share one output hash, and the newest wins. datetime() compares whole
  // seconds, so rowid settles ties between rows of the same second in favour of the later insert.
  // Results of mode 'deanonymize' are left out.
  auto row = db_.QueryRow(
      ctx,
      "SELECT id, user_id, org_id, original_name, original_path, anonymized_name, "
      "original_size_bytes, output_path, mode, entity_count, image_count, model, profile_id, "
      "profile_name, profile_snapshot_json, elapsed_ms, output_sha256, created_at "
      "FROM documents WHERE user_id = ? AND output_sha256 = ? AND mode != 'deanonymize' "
      "ORDER BY datetime(created_at) DESC, rowid DESC LIMIT 1",
      user_id, hash);
  if (!row) return base::Fail(internal::NotFoundIfNoRows(row.error()));
  Document d;
  // The time is stored as text, so it is scanned into a string and parsed afterwards.
  std::string created;
  row->Scan(d.ID, d.UserID, d.OrgID, d.OriginalName, d.OriginalPath, d.AnonymizedName,
            d.OriginalSizeBytes, d.OutputPath, d.Mode, d.EntityCount, d.ImageCount, d.Model,
            d.ProfileID, d.ProfileName, d.ProfileSnapshotJSON, d.ElapsedMs, d.OutputSHA256,
            created);
  d.CreatedAt = ParseTimeOrZero(created);
  return d;
}

// Fills only ID and OutputPath; the other fields keep their defaults, so these documents must not
// be treated as full records. The two values are what FileSHA256 and SetDocumentOutputHash need to
// supply the hash.
Result<std::vector<Document>> Store::ListDocumentsMissingOutputHash(const Context& ctx,
                                                                    int64_t user_id) {
  return internal::ListRows<Document>(
      db_.Query(ctx, "SELECT id, output_path FROM documents WHERE user_id = ? AND output_sha256 = ''",
                user_id),
      [](const db::RowReader& row) {
        Document d;
        row.Scan(d.ID, d.OutputPath);
        return d;
      });
}

// ---- Versions

namespace {

// Shared by the INSERT and both SELECTs on versions. Its order must match the Scan call in
// ScanDocumentVersion and the values bound in InsertDocumentVersion, whose placeholders must also
// be as many as the names here.
constexpr std::string_view kVersionColumns =
    "id, document_id, user_id, seq, path, note, applied, mappings_json, column_plan_json, "
    "created_at";

// Expects a row selected with exactly kVersionColumns, as fields are matched by position and not
// by name.
DocumentVersion ScanDocumentVersion(const db::RowReader& row) {
  DocumentVersion v;
  std::string created;
  row.Scan(v.ID, v.DocumentID, v.UserID, v.Seq, v.Path, v.Note, v.Applied, v.MappingsJSON,
           v.ColumnPlanJSON, created);
  v.CreatedAt = ParseTimeOrZero(created);
  return v;
}

}  // namespace

// All or nothing: one entry that is not an object, or one value that is not a string, empties the
// whole result. For example [{"a":"b"},{"a":1}] gives no mappings at all, not just the first. Text
// that does not parse gives an empty list as well, so callers see no error.
std::vector<std::map<std::string, std::string>> DocumentVersion::Mappings() const {
  std::vector<std::map<std::string, std::string>> out;
  auto j = base::ParseJson(MappingsJSON);
  if (!j || !j->is_array()) return {};
  for (const auto& e : *j) {
    if (!e.is_object()) return {};
    std::map<std::string, std::string> m;
    for (auto it = e.begin(); it != e.end(); ++it) {
      if (!it->is_string()) return {};
      m[it.key()] = it->get<std::string>();
    }
    out.push_back(std::move(m));
  }
  return out;
}

// Works on its own copy of v and returns it completed. An ID from the caller is kept, while Seq
// and CreatedAt are always replaced.
Result<DocumentVersion> Store::InsertDocumentVersion(const Context& ctx, DocumentVersion v) {
  if (v.ID.empty()) v.ID = base::NewUUID();
  // An empty string is not valid JSON; "[]" keeps the stored column parseable and still means no
  // mappings.
  if (v.MappingsJSON.empty()) v.MappingsJSON = "[]";
  v.CreatedAt = base::SystemClock().Now();
  // The highest number is read and the new row inserted in one transaction, so the two steps
  // succeed or fail together.
  auto r = internal::InTx(db_, ctx, [&](db::Tx& tx) -> Status {
    auto max = tx.QueryRow("SELECT MAX(seq) FROM document_versions WHERE document_id = ?",
                           v.DocumentID);
    if (!max) return base::Fail(max.error());
    // MAX over no rows still returns one row, holding NULL, so a document's first version gets 1.
    // With versions 1 to 4 present the next is 5. Numbers run per document, and start again at 1
    // once all its versions are deleted.
    v.Seq = max->IsNull(0) ? 1 : max->Int(0) + 1;
    // Only the constant column list is formatted into the SQL; the values themselves are bound as
    // parameters.
    return internal::Done(tx.Exec(
        fmt::format("INSERT INTO document_versions ({}) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    kVersionColumns),
        v.ID, v.DocumentID, v.UserID, v.Seq, v.Path, v.Note, v.Applied, v.MappingsJSON,
        v.ColumnPlanJSON, FormatTime(v.CreatedAt)));
  });
  if (!r) return base::Fail(r.error());
  return v;
}

Result<std::vector<DocumentVersion>> Store::ListDocumentVersions(const Context& ctx,
                                                                 int64_t user_id,
                                                                 const std::string& document_id) {
  // Newest version first, by number rather than by time, so a clock that was set back does not
  // change the order.
  return internal::ListRows<DocumentVersion>(
      db_.Query(ctx,
                fmt::format("SELECT {} FROM document_versions WHERE user_id = ? AND "
                            "document_id = ? ORDER BY seq DESC",
                            kVersionColumns),
                user_id, document_id),
      ScanDocumentVersion);
}

Result<DocumentVersion> Store::GetDocumentVersion(const Context& ctx, int64_t user_id,
                                                  const std::string& id) {
  // Both the user and the id must match, so a version that belongs to another user gives the same
  // result as one that does not exist.
  auto row = db_.QueryRow(
      ctx,
      fmt::format("SELECT {} FROM document_versions WHERE user_id = ? AND id = ?", kVersionColumns),
      user_id, id);
  if (!row) return base::Fail(internal::NotFoundIfNoRows(row.error()));
  return ScanDocumentVersion(*row);
}

Status Store::DeleteDocumentVersions(const Context& ctx, int64_t user_id,
                                     const std::string& document_id) {
  // Removes the rows only; the files named in their path column are not touched here. Versions of
  // the same document stored under another user id stay.
  return internal::Done(db_.Exec(
      ctx, "DELETE FROM document_versions WHERE user_id = ? AND document_id = ?", user_id,
      document_id));
}

}  // namespace velisk::store
