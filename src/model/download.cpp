/*
 * Fetches a file over HTTP into dest plus ".part" and renames it to dest after checking it against
 * its pin, if there is one. DownloadFile asks for the remainder when a part is left from before,
 * settles from the reply whether to append or start over, then copies the body while a Reporter
 * thread reads a shared atomic counter and calls the progress function. Finish verifies, renames,
 * syncs the folder and sends the last report. A failed copy leaves the part for the next call; a
 * pin mismatch deletes it.
 */
#include "model/download.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/file.h"
#include "net/http_client.h"

namespace velisk::model {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kReportInterval = 500ms;

int64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

std::optional<int64_t> ParseInt(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    // The bound is tested before multiplying, so v * 10 + 9 still fits in int64_t. Signs and
    // blanks are refused too.
    if (c < '0' || c > '9' || v > (INT64_MAX - 9) / 10) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

// "bytes START-END/TOTAL" or "bytes */TOTAL": START (or -1) and TOTAL (or -1).
std::pair<int64_t, int64_t> ParseContentRange(std::string_view v) {
  if (!v.starts_with("bytes ")) return {-1, -1};
  v.remove_prefix(6);
  size_t slash = v.find('/');
  if (slash == std::string_view::npos) return {-1, -1};
  int64_t total = ParseInt(v.substr(slash + 1)).value_or(-1);
  std::string_view range = v.substr(0, slash);
  int64_t start = ParseInt(range.substr(0, range.find('-'))).value_or(-1);
  return {start, total};
}

// Reports the counter every 500 ms until stopped.
class Reporter {
 public:
  // fn and counter are kept by reference and must outlive the reporter. Without a callback no
  // thread is started, and Stop finds nothing to join.
  Reporter(const ProgressFunc& fn, const std::atomic<int64_t>& counter, int64_t total)
      : fn_(fn), counter_(counter), total_(total) {
    if (fn_) thread_ = std::thread([this] { Run(); });
  }
  ~Reporter() { Stop(); }
  // Can run twice, as it does when the destructor follows an explicit call: joinable() is false
  // after the first join. No report comes after it returns.
  void Stop() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Run() {
    auto last_time = std::chrono::steady_clock::now();
    // Starts at the bytes already kept, so a resumed download does not count them as speed.
    int64_t last = counter_.load();
    std::unique_lock lock(mu_);
    while (!cv_.wait_for(lock, kReportInterval, [&] { return stop_; })) {
      auto now = std::chrono::steady_clock::now();
      int64_t done = counter_.load();
      double secs = std::chrono::duration<double>(now - last_time).count();
      // Going from 100,000,000 to 106,000,000 bytes in 0.5 s with a total of 400,000,000 gives
      // 26.5 percent and 12,000,000 bytes a second. An unknown total (0) gives 0 percent.
      Progress p{done, total_, total_ > 0 ? static_cast<double>(done) / static_cast<double>(total_) * 100 : 0,
                 secs > 0 ? static_cast<int64_t>(static_cast<double>(done - last) / secs) : 0};
      last = done;
      last_time = now;
      lock.unlock();
      fn_(p);
      lock.lock();
    }
  }

  const ProgressFunc& fn_;
  const std::atomic<int64_t>& counter_;
  int64_t total_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

// Checks a finished part file against its pin; a mismatching part is deleted.
base::Status Verify(const std::string& part, const std::string& name, const std::optional<FilePin>& pin) {
  if (!pin) return base::Ok();
  int64_t size = FileSize(part);
  // The size is compared first because it costs one stat, while the hash reads the whole file.
  // Deleting a bad part makes the next attempt begin at byte 0 instead of resuming wrong data.
  if (size != pin->size) {
    fs::remove(part);
    return base::Failf("verify {}: size {} bytes, want {}", name, size, pin->size);
  }
  auto sum = FileSHA256(part);
  if (!sum) return base::FailWrap("verify " + name, sum.error());
  if (*sum != pin->sha256) {
    fs::remove(part);
    return base::Failf("verify {}: sha256 {} does not match the pinned {}", name, *sum, pin->sha256);
  }
  return base::Ok();
}

base::Status Finish(const std::string& part, const std::string& dest, int64_t total,
                    const ProgressFunc& on_progress, const std::optional<FilePin>& pin) {
  if (auto st = Verify(part, fs::path(dest).filename().string(), pin); !st) return st;
  // Part and dest lie in the same folder, so the rename puts the file under its final name in one
  // step.
  if (::rename(part.c_str(), dest.c_str()) != 0) {
    return base::FailWrap("rename",
                          base::ErrnoError(fmt::format("rename {} {}", part, dest), errno));
  }
  // The new name itself is durable only once the folder is synced.
  fs::path parent = fs::path(dest).parent_path();
  if (auto st = base::SyncFolder(parent.empty() ? "." : parent.string()); !st) {
    return base::FailWrap("rename", st.error());
  }
  if (on_progress) on_progress(Progress{total, total, 100, 0});
  return base::Ok();
}

}  // namespace

base::Json ToJson(const Progress& p) {
  return {{"bytes_done", p.bytes_done}, {"bytes_total", p.bytes_total}, {"percent", p.percent},
          {"speed_bps", p.speed}};
}

base::Result<std::string> FileSHA256(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::Fail(base::ErrnoError("open " + path, errno));
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
  std::vector<char> buf(1 << 20);
  ssize_t n;
  while ((n = ::read(fd, buf.data(), buf.size())) > 0) EVP_DigestUpdate(md, buf.data(), static_cast<size_t>(n));
  // close may change errno, so the value left by read is saved first. The digest is finished even
  // after a read error, which lets one path free md.
  int err = errno;
  ::close(fd);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(md, out, &len);
  EVP_MD_CTX_free(md);
  if (n < 0) return base::Fail(base::ErrnoError("read " + path, err));
  std::string hex;
  for (unsigned int i = 0; i < len; ++i) hex += fmt::format("{:02x}", out[i]);
  return hex;
}

base::Status DownloadFile(const base::Context& ctx, const std::string& url, const std::string& dest,
                          const ProgressFunc& on_progress,
                          const std::optional<FilePin>& given_pin) {
  std::error_code ec;
  if (fs::exists(dest, ec)) return base::Ok();
  const std::string name = fs::path(dest).filename().string();
  // A pin from the caller wins over the one found by name. Without either the file is not
  // verified; a pin that is not known stops the call before any request.
  const std::optional<FilePin> pin = given_pin ? given_pin : PinFor(name);
  if (pin && !pin->known()) return base::Failf("model {} has no pinned checksum", name);
  fs::path parent = fs::path(dest).parent_path();
  if (!parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) return base::Failf("mkdir {}: {}", parent.string(), ec.message());
  }
  const std::string part = dest + ".part";
  auto http = net::HttpClient::New({.connect_timeout = 30s});

  std::unique_ptr<net::Response> resp;
  int64_t kept = 0;
  for (bool restarted = false;; restarted = true) {
    kept = FileSize(part);
    net::Request req;
    req.url = url;
    req.redirects = net::Redirects::kSameOriginOrHttps;
    if (kept > 0) req.headers.Set("Range", fmt::format("bytes={}-", kept));
    auto r = http->Do(ctx, req);
    if (!r) return base::FailWrap("http", r.error());
    resp = std::move(*r);
    int status = resp->status();
    auto content_range = ParseContentRange(resp->headers().Get("Content-Range").value_or(""));
    if (status == 416 && kept > 0) {
      // The part may hold the whole file already.
      bool complete = content_range.second == kept || (pin && pin->size == kept);
      if (complete) return Finish(part, dest, kept, on_progress, pin);
      fs::remove(part, ec);
      return base::Failf("download returned {}", resp->StatusLine());
    }
    if (status != 200 && status != 206) return base::Failf("download returned {}", resp->StatusLine());
    if (status == 206 && kept > 0 && content_range.first != kept) {
      // Not the continuation of what we have: start over from the first byte.
      fs::remove(part, ec);
      // The part was just removed, so the second request normally asks for the whole file;
      // restarted limits this to one retry.
      if (restarted) return base::Failf("download returned {} for another range", resp->StatusLine());
      continue;
    }
    break;
  }
  // A 200 answer to a range request carries the whole file, so the old part is truncated rather
  // than extended.
  bool append = resp->status() == 206 && kept > 0;
  if (!append) kept = 0;
  int64_t total = 0;
  if (auto len = ParseInt(resp->headers().Get("Content-Length").value_or(""))) {
    // A 206 length covers just the remainder: 1000 bytes kept and 4000 to come make a total of
    // 5000.
    total = *len + (resp->status() == 206 ? kept : 0);
  }
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
  if (fd < 0) return base::Fail(base::ErrnoError("open " + part, errno));

  std::atomic<int64_t> counter{kept};
  std::optional<base::Error> copy_err;
  {
    Reporter reporter(on_progress, counter, total);
    std::vector<char> buf(64 * 1024);
    while (true) {
      auto n = resp->Read(buf.data(), buf.size());
      if (!n) {
        copy_err = n.error();
        break;
      }
      if (*n == 0) break;
      if (auto st = base::WriteAll(fd, std::string_view(buf.data(), *n)); !st) {
        copy_err = st.error();
        break;
      }
      counter += static_cast<int64_t>(*n);
    }
    // Joined here so that no periodic report can overlap or follow the final one from Finish.
    reporter.Stop();
  }
  // What was written stays for a resume, and must be on the disk before the
  // part takes its final name.
  if (::fsync(fd) != 0 && !copy_err) copy_err = base::ErrnoError("sync " + part, errno);
  if (::close(fd) != 0 && !copy_err) copy_err = base::ErrnoError("close " + part, errno);
  if (copy_err) return base::FailWrap("copy", *copy_err);
  resp.reset();
  return Finish(part, dest, total, on_progress, pin);
}

}  // namespace velisk::model
