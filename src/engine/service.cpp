/*
 * Sends chat requests for a shared engine, names documents in a request header and builds Service
 * values. A document id comes from a keyed hash of the content, or of a file's digest, and falls
 * back to a random one. Model calls go down through the provisioning layer to a single dispatch
 * point, which picks a blocking, streamed or split-streamed call. The const methods only read the
 * Service's fields, so the fields must be set before jobs share it.
 */
#include "engine/service.h"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "base/log.h"
#include "base/random.h"
#include "net/http_client.h"

namespace velisk::engine {
namespace {

// Two lowercase digits per byte, high half first: 0xAF gives "af".
std::string Hex(const unsigned char* p, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[p[i] >> 4]);
    out.push_back(kDigits[p[i] & 15]);
  }
  return out;
}

// The file's SHA-256 digest, read as a stream; nothing when it cannot be read.
std::optional<std::string> FileDigest(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  bool ok = md != nullptr && EVP_DigestInit_ex(md, EVP_sha256(), nullptr) == 1;
  char buf[1 << 16];
  while (ok) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    // End of file. An empty file ends here at once and still gets a digest, so its id is not
    // random.
    if (n == 0) break;
    if (n < 0) {
      // A signal cut the read short before any data came; reading again loses nothing.
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    ok = EVP_DigestUpdate(md, buf, static_cast<size_t>(n)) == 1;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (ok) ok = EVP_DigestFinal_ex(md, digest, &len) == 1;
  EVP_MD_CTX_free(md);
  ::close(fd);
  if (!ok) return std::nullopt;
  // Raw bytes, not hex. They may include zeros, so the length is passed explicitly.
  return std::string(reinterpret_cast<const char*>(digest), len);
}

}  // namespace

const base::Error ErrNoModelClient = base::Error::Fixed("this engine has no model client");

// Zero or less selects the default. With MaxTokens at 0 the provisioning step therefore still
// reserves 8192 output tokens.
int64_t Service::outputBudget() const { return MaxTokens > 0 ? MaxTokens : kDefaultOutputBudget; }
int Service::visionMaxEdge() const {
  return VisionMaxEdge > 0 ? VisionMaxEdge : kDefaultVisionMaxEdge;
}
int64_t Service::imagePayloadBytes() const {
  return ImagePayloadBytes > 0 ? ImagePayloadBytes : kDefaultImagePayloadBytes;
}
Control Service::synthControl() const { return SynthControl ? SynthControl() : Control{}; }

base::Context Service::documentContext(const base::Context& ctx, std::string_view bytes) const {
  if (DocumentHeader.empty()) return ctx;
  std::string id;
  if (!bytes.empty() && !DocumentSalt.empty()) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (HMAC(EVP_sha256(), DocumentSalt.data(), static_cast<int>(DocumentSalt.size()),
             reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), mac,
             &len) != nullptr) {
      // The MAC is 32 bytes, or 64 hex digits; the first half is kept. Equal bytes under an equal
      // salt give an equal id.
      id = Hex(mac, len).substr(0, 32);
    }
  }
  // Also reached when HMAC itself fails. A UUID without its dashes has 32 digits, the same length
  // as the keyed id.
  if (id.empty()) {
    for (char c : base::NewUUID()) {
      if (c != '-') id.push_back(c);
    }
  }
  return chat::WithRequestHeader(ctx, DocumentHeader, "doc_" + id);
}

base::Context Service::documentFileContext(const base::Context& ctx,
                                           const std::string& path) const {
  // Tested here too, so that no file is read and hashed when no header will be sent.
  if (DocumentHeader.empty()) return ctx;
  // The MAC covers the digest, not the content, so a file's id differs from the one
  // documentContext gives for the same bytes. An unreadable file passes empty bytes, which selects
  // the random id.
  return documentContext(ctx, FileDigest(path).value_or(""));
}

chat::ChatResult Service::doChat(const base::Context& ctx, const engine::TokenSink& sink,
                                 chat::ChatRequest req) const {
  if (!Client) return chat::ChatResult::Failed(ErrNoModelClient);
  if (!sink) return Client->Chat(ctx, std::move(req));
  if (auto* split = dynamic_cast<chat::SplitStreamer*>(Client.get())) {
    chat::DeltaFunc reasoning;
    // The lambda holds this, so the Service must outlive the streamed call. Without a
    // ReasoningSink the client receives an empty function.
    if (ReasoningSink) reasoning = [this](std::string_view piece) { ReasoningSink(piece); };
    return split->ChatStreamSplit(ctx, std::move(req), sink, reasoning);
  }
  return Client->ChatStream(ctx, std::move(req), sink);
}

chat::ChatResult Service::chatWithProvisioning(const base::Context& ctx, int64_t promptTokens,
                                               const engine::TokenSink& sink,
                                               chat::ChatRequest req) const {
  namespace log = base::log;
  const int64_t budget = outputBudget();
  if (EnsureContext) {
    // A failure here is only logged; the call still goes out, since the estimate may be too high.
    if (auto st = EnsureContext(ctx, promptTokens, budget); !st) {
      log::Warn("anonymize.ensure_context_failed",
                {{"prompt_tokens", promptTokens}, {"err", st.error().message()}});
    }
  }
  // req is passed as a copy, because doChat moves from its own parameter and the retries below
  // need it intact.
  chat::ChatResult res = doChat(ctx, sink, req);
  // A cancelled context skips the restart, as nobody waits for a second answer.
  if (res.error && RestartIfDead && !ctx.Done() && isConnectionError(*res.error)) {
    log::Warn("anonymize.connection_error_restart", {{"err", res.error->message()}});
    if (auto st = RestartIfDead(ctx); !st) {
      log::Error("anonymize.restart_failed", {{"err", st.error().message()}});
    } else {
      res = doChat(ctx, sink, req);
    }
  }
  // Looks at the latest result, so a context overflow reported by the call after a restart is
  // handled too.
  if (res.error && EnsureContext) {
    const auto* exceeded = res.error->As<chat::ContextExceededError>();
    if (exceeded != nullptr && exceeded->prompt_tokens > 0) {
      log::Info("anonymize.context_exceeded_retry",
                {{"prompt_tokens", exceeded->prompt_tokens}, {"n_ctx", exceeded->n_ctx}});
      // With an estimate of 6000 and a server count of 9000, room is now asked for 9000 plus the
      // budget. If growing fails, the overflow error is returned.
      if (EnsureContext(ctx, exceeded->prompt_tokens, budget)) return doChat(ctx, sink, req);
    }
  }
  return res;
}

bool isConnectionError(const base::Error& err) {
  // A timed-out transport error is not accepted here but still goes through the text search below,
  // which is case-sensitive.
  if (const auto* te = err.As<net::TransportError>(); te != nullptr && !te->timeout) return true;
  const std::string& text = err.message();
  for (std::string_view marker : {"EOF", "connection reset", "connection refused", "broken pipe"}) {
    if (text.find(marker) != std::string::npos) return true;
  }
  return false;
}

Service New(std::shared_ptr<chat::ChatClient> client, storage::Paths paths,
            std::shared_ptr<DocumentSink> store, RewriterFactory rewriter) {
  return NewWithModelTag(std::move(client), std::move(paths), std::move(store), std::move(rewriter),
                         "velisk-local-llm-medium.gguf", true);
}

Service NewWithModelTag(std::shared_ptr<chat::ChatClient> client, storage::Paths paths,
                        std::shared_ptr<DocumentSink> store, RewriterFactory rewriter,
                        std::string modelTag, bool supportsVision) {
  Service s;
  s.Client = std::move(client);
  s.Paths = std::move(paths);
  s.Store = std::move(store);
  s.Rewriter = std::move(rewriter);
  s.ModelTag = std::move(modelTag);
  s.SupportsVision = supportsVision;
  // Set explicitly because the field's own default, 0, means that no limit is sent.
  s.MaxTokens = kDefaultOutputBudget;
  return s;
}

}  // namespace velisk::engine
