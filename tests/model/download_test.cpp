/*
 * Tests DownloadFile against a local server whose answers can be made to go wrong on purpose, and
 * MigrateLegacyFiles on a folder of old names. A download writes to the destination's name plus
 * ".part" and renames it when complete, so the tests look at three things: the destination, the
 * part, and the Range headers that the server saw. The fixture ties these together, and its server
 * is switched between modes while it runs. Calls to fsync and rename are recorded in a list shared
 * by the whole process, which lets one test check their order.
 */
#include "model/download.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "base/file.h"
#include "test_http.h"

// The test binary is linked with --wrap=fsync and --wrap=rename: every call
// the code under test makes is recorded, in order, with the paths involved.
namespace {
// Guards sync_events, as wrapped calls may come from more than one thread.
std::mutex sync_mu;
std::vector<std::string> sync_events;

// Follows the link that /proc keeps for an open descriptor, which gives a resolved, absolute path.
// An error gives an empty string and no exception.
std::string FdPath(int fd) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
}
void Record(std::string event) {
  std::lock_guard lock(sync_mu);
  sync_events.push_back(std::move(event));
}
}  // namespace

// C linkage, because the linker matches plain symbol names: a call to fsync lands in __wrap_fsync,
// and __real_fsync is the library's own function.
extern "C" int __real_fsync(int fd);
extern "C" int __wrap_fsync(int fd) {
  // Recorded before the real call, so a call that fails is in the list too.
  Record("fsync " + FdPath(fd));
  return __real_fsync(fd);
}
extern "C" int __real_rename(const char* from, const char* to);
extern "C" int __wrap_rename(const char* from, const char* to) {
  Record(std::string("rename ") + from + " " + to);
  return __real_rename(from, to);
}

namespace velisk::model {
namespace {

namespace fs = std::filesystem;

// A download server over raw sockets, so every header is ours.
class FileServer {
 public:
  // kStall sends half the body, then waits for the client to hang up.
  enum class Mode {
    kRange,
    kIgnoreRange,
    kWrongRange,
    kNoLength,
    kNotFound,
    kServerError,
    kCut,
    kStall
  };

  explicit FileServer(std::string blob) : blob_(std::move(blob)), server_([this](int fd, int) { Serve(fd); }) {}

  // Holds for requests handled from now on: Serve copies the mode once per request and keeps to
  // that copy.
  void SetMode(Mode m) {
    std::lock_guard lock(mu_);
    mode_ = m;
  }
  // Returns a copy, so a test can look at it while the server goes on adding entries.
  std::vector<std::string> ranges() {
    std::lock_guard lock(mu_);
    return ranges_;
  }
  std::string URL() const { return server_.URL() + "/model.gguf"; }

 private:
  void Serve(int fd) {
    std::string req = testing::ReadRequest(fd);
    Mode mode;
    std::string range;
    {
      std::lock_guard lock(mu_);
      mode = mode_;
      size_t at = req.find("\r\nRange: bytes=");
      // The match is 15 characters long and starts at the line break before the header, so the
      // search for the end of the line begins two characters further on. "Range: bytes=1000-"
      // gives "1000-".
      if (at != std::string::npos) range = req.substr(at + 15, req.find("\r\n", at + 2) - at - 15);
      // One entry per request, empty when it had no Range header, so the list also serves the
      // tests as a count of requests.
      ranges_.push_back(range);
    }
    // stoll stops at the dash: "1000-" becomes 1000.
    int64_t start = range.empty() ? 0 : std::stoll(range);
    const int64_t size = static_cast<int64_t>(blob_.size());
    auto send = [&](const std::string& status, const std::string& headers, std::string_view body) {
      testing::SendAll(fd, "HTTP/1.1 " + status + "\r\nConnection: close\r\n" + headers + "\r\n");
      testing::SendAll(fd, body);
    };
    auto length = [](size_t n) { return "Content-Length: " + std::to_string(n) + "\r\n"; };
    switch (mode) {
      case Mode::kNotFound: return send("404 Not Found", length(9), "not found");
      case Mode::kServerError: return send("500 Internal Server Error", length(0), "");
      case Mode::kNoLength: return send("200 OK", "", blob_);  // ends with the connection
      // Promises 150000 bytes and ends after 75000, so the client can tell from the length that
      // the body was cut.
      case Mode::kCut: return send("200 OK", length(blob_.size()), std::string_view(blob_).substr(0, blob_.size() / 2));
      case Mode::kStall: {
        send("200 OK", length(blob_.size()), std::string_view(blob_).substr(0, blob_.size() / 2));
        testing::AwaitHangUp(fd);
        return;
      }
      case Mode::kIgnoreRange: return send("200 OK", length(blob_.size()), blob_);
      case Mode::kWrongRange:
        // Answers a range request with a 206 that begins at byte 0. The status alone looks right;
        // Content-Range is what gives it away.
        if (!range.empty()) {
          return send("206 Partial Content",
                      length(blob_.size()) + "Content-Range: bytes 0-" + std::to_string(size - 1) + "/" +
                          std::to_string(size) + "\r\n",
                      blob_);
        }
        return send("200 OK", length(blob_.size()), blob_);
      case Mode::kRange:
        if (range.empty()) return send("200 OK", length(blob_.size()), blob_);
        // A start at or past the end cannot be served. The 416 names the full size, from which the
        // client can tell a finished part from one that is too long.
        if (start >= size) {
          return send("416 Range Not Satisfiable", length(0) + "Content-Range: bytes */" + std::to_string(size) + "\r\n", "");
        }
        return send("206 Partial Content",
                    length(blob_.size() - static_cast<size_t>(start)) + "Content-Range: bytes " +
                        std::to_string(start) + "-" + std::to_string(size - 1) + "/" + std::to_string(size) + "\r\n",
                    std::string_view(blob_).substr(static_cast<size_t>(start)));
    }
  }

  std::string blob_;
  std::mutex mu_;
  Mode mode_ = Mode::kRange;
  std::vector<std::string> ranges_;
  // Has to stay the last member: it is then built after the ones Serve uses and destroyed before
  // them.
  testing::RawServer server_;
};

// 150000 bytes in a repeating run of 23 letters. Neither 1000 nor 75000 is a multiple of 23, so a
// body joined at the wrong offset shows up in the content.
std::string Blob() {
  std::string b;
  for (int i = 0; i < 150000; ++i) b += static_cast<char>('a' + i % 23);
  return b;
}

// Gives lower-case hex, two digits per byte and so 64 characters, the form in which the tests pass
// a pin's sum.
std::string Sha256Hex(const std::string& s) {
  unsigned char out[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), out);
  std::string hex;
  for (unsigned char c : out) hex += fmt::format("{:02x}", c);
  return hex;
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velisk-download-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    // The models folder is not created here; the download has to do it.
    dest_ = (dir_ / "models" / "m.gguf").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  void WritePart(const std::string& content) {
    fs::create_directories(fs::path(dest_).parent_path());
    std::ofstream(dest_ + ".part", std::ios::binary) << content;
  }
  base::Status Download(std::vector<Progress>* reports = nullptr,
                        std::optional<FilePin> pin = std::nullopt,
                        const base::Context& ctx = base::Background()) {
    // Guards the pushes in case the callback runs on another thread. The callback refers to this
    // local, so it must not be called after DownloadFile has returned.
    std::mutex mu;
    return DownloadFile(ctx, server_.URL(), dest_,
                        reports ? ProgressFunc([&, reports](const Progress& p) {
                          std::lock_guard lock(mu);
                          reports->push_back(p);
                        })
                                : ProgressFunc(),
                        pin);
  }
  // The marker keeps an absent file apart from an empty one.
  std::string Dest() { return base::ReadFile(dest_).value_or("<missing>"); }
  // After a failure half-way: the part holds the first half, and the next
  // call resumes from it.
  void ExpectHalfKeptThenResumed() {
    EXPECT_EQ(base::ReadFile(dest_ + ".part").value(), blob_.substr(0, 75000));
    server_.SetMode(FileServer::Mode::kRange);
    ASSERT_TRUE(Download().has_value());
    EXPECT_EQ(server_.ranges().back(), "75000-");
    EXPECT_EQ(Dest(), blob_);
  }

  const std::string blob_ = Blob();
  // Is built from blob_, so it has to be declared after it.
  FileServer server_{blob_};
  fs::path dir_;
  std::string dest_;
};

TEST_F(DownloadTest, FreshDownloadCreatesFoldersAndReportsTheEnd) {
  std::vector<Progress> reports;
  ASSERT_TRUE(Download(&reports).has_value());
  EXPECT_EQ(Dest(), blob_);
  EXPECT_FALSE(fs::exists(dest_ + ".part"));
  // One request, and it had no Range header.
  EXPECT_EQ(server_.ranges(), std::vector<std::string>{""});
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().bytes_done, 150000);
  EXPECT_EQ(reports.back().bytes_total, 150000);
  EXPECT_EQ(reports.back().percent, 100);

  // An existing destination is never fetched again, whatever it holds.
  base::WriteFileAtomic(dest_, "old").value();
  reports.clear();
  ASSERT_TRUE(Download(&reports).has_value());
  EXPECT_EQ(Dest(), "old");
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(server_.ranges().size(), 1u);
}

TEST_F(DownloadTest, ResumesAPartFile) {
  WritePart(blob_.substr(0, 1000));
  std::vector<Progress> reports;
  ASSERT_TRUE(Download(&reports).has_value());
  EXPECT_EQ(server_.ranges(), std::vector<std::string>{"1000-"});
  EXPECT_EQ(Dest(), blob_);
  // The answer itself carries 149000 bytes; the total adds the 1000 already in the part.
  EXPECT_EQ(reports.back().bytes_total, 150000);
}

TEST_F(DownloadTest, ServerThatIgnoresRangeStartsOver) {
  WritePart("garbage-garbage");
  server_.SetMode(FileServer::Mode::kIgnoreRange);
  ASSERT_TRUE(Download().has_value());
  // A 200 brings the whole file, so the 15 bytes of the old part have to be replaced and not added
  // to.
  EXPECT_EQ(Dest(), blob_);
}

TEST_F(DownloadTest, RangeThatDoesNotContinueThePartRestartsFromZero) {
  WritePart(blob_.substr(0, 1000));
  server_.SetMode(FileServer::Mode::kWrongRange);
  ASSERT_TRUE(Download().has_value());
  // The first answer began at 0 instead of 1000 and was not used; the second request asks for the
  // whole file.
  EXPECT_EQ(server_.ranges(), (std::vector<std::string>{"1000-", ""}));
  EXPECT_EQ(Dest(), blob_);  // not the part with the whole file appended
}

TEST_F(DownloadTest, CompletePartAnswered416Finishes) {
  // The request asks for "150000-" and gets a 416 that names a size of 150000. That equals the
  // length of the part, so it only needs its rename.
  WritePart(blob_);
  ASSERT_TRUE(Download().has_value());
  EXPECT_EQ(Dest(), blob_);

  // A part larger than the file is not complete: it is dropped.
  fs::remove(dest_);
  // 150005 bytes against a size of 150000 do not match. The destination had to be removed first,
  // since an existing one ends the call without a request.
  WritePart(blob_ + "extra");
  auto st = Download();
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "download returned 416 Range Not Satisfiable");
  EXPECT_FALSE(fs::exists(dest_ + ".part"));
}

TEST_F(DownloadTest, NoContentLengthReportsUnknownTotal) {
  server_.SetMode(FileServer::Mode::kNoLength);
  std::vector<Progress> reports;
  ASSERT_TRUE(Download(&reports).has_value());
  EXPECT_EQ(Dest(), blob_);
  for (const Progress& p : reports) {
    EXPECT_EQ(p.bytes_total, 0);
  }
  EXPECT_EQ(reports.back().bytes_done, 0);
  // With no total known, the last report still says 100 percent while its byte counts are 0, so
  // the end shows in the percent alone.
  EXPECT_EQ(reports.back().percent, 100);
}

TEST_F(DownloadTest, FailuresKeepThePartFile) {
  struct Case {
    FileServer::Mode mode;
    std::string error;
  };
  // kCut has to come last, because it leaves the half file that ExpectHalfKeptThenResumed looks
  // for.
  const std::vector<Case> cases = {
      {FileServer::Mode::kNotFound, "download returned 404 Not Found"},
      {FileServer::Mode::kServerError, "download returned 500 Internal Server Error"},
      {FileServer::Mode::kCut, "copy: "},
  };
  for (const Case& c : cases) {
    server_.SetMode(c.mode);
    auto st = Download();
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message().substr(0, c.error.size()), c.error);
    EXPECT_FALSE(fs::exists(dest_));
  }
  ExpectHalfKeptThenResumed();

  // Port 1 is expected to have no listener, so the connection itself fails and the prefix is
  // "http: " instead of "copy: ". A null callback is accepted.
  auto gone = DownloadFile(base::Background(), "http://127.0.0.1:1/x", (dir_ / "y").string(), nullptr);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().message().rfind("http: ", 0), 0u);
}

TEST_F(DownloadTest, PinnedSizeAndSumAreCheckedBeforeTheRename) {
  ASSERT_TRUE(Download(nullptr, FilePin{150000, Sha256Hex(blob_)}).has_value());
  EXPECT_EQ(Dest(), blob_);

  fs::remove(dest_);
  // The size is right and the sum has its full length, so this pin passes the check made before
  // the request and fails at the comparison after the download.
  auto st = Download(nullptr, FilePin{150000, std::string(64, '0')});
  ASSERT_FALSE(st.has_value());
  EXPECT_NE(st.error().message().find("does not match the pinned"), std::string::npos);
  EXPECT_FALSE(fs::exists(dest_));
  EXPECT_FALSE(fs::exists(dest_ + ".part"));  // a bad part is not resumed

  // The bad part is gone, so this call fetches the file anew. The sum is right and the size is off
  // by one, which shows that the size is checked as well.
  st = Download(nullptr, FilePin{149999, Sha256Hex(blob_)});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "verify m.gguf: size 150000 bytes, want 149999");
}

TEST_F(DownloadTest, CatalogFilesWithoutAKnownPinAreRefused) {
  // Going without a pin is fine for m.gguf, as the other tests show, but a catalog file needs one,
  // and a pin that is given has to be complete.
  struct Case {
    std::string file;
    std::optional<FilePin> pin;
  } cases[] = {
      {"velisk-local-llm-small.gguf", std::nullopt},    // the catalog's own, empty pin
      {"velisk-local-llm-large.gguf", FilePin{0, ""}},  // an empty pin given
      {"m.gguf", FilePin{150000, "not-a-sum"}},         // a pin without a whole sum
  };
  for (const Case& c : cases) {
    dest_ = (dir_ / "models" / c.file).string();
    auto st = Download(nullptr, c.pin);
    ASSERT_FALSE(st.has_value()) << c.file;
    EXPECT_EQ(st.error().message(), "model " + c.file + " has no pinned checksum");
    EXPECT_FALSE(fs::exists(dest_ + ".part"));
  }
  EXPECT_TRUE(server_.ranges().empty());  // refused before any request
}

TEST_F(DownloadTest, ThePartIsOnDiskBeforeItsRenameAndTheFolderAfter) {
  {
    // The list belongs to the whole process, so earlier tests may have left events in it.
    std::lock_guard lock(sync_mu);
    sync_events.clear();
  }
  ASSERT_TRUE(Download().has_value());
  // The fsync events hold resolved paths from /proc, while rename is recorded as it was called, so
  // just the fsync paths are made canonical. The part no longer exists by now, which
  // weakly_canonical allows.
  std::string part = fs::weakly_canonical(dest_ + ".part").string();
  std::string folder = fs::weakly_canonical(fs::path(dest_).parent_path()).string();
  // The data is synced first, so that after a crash the final name cannot stand for content that
  // did not reach the disk. The folder comes last because the rename is an entry in it.
  std::vector<std::string> want = {"fsync " + part, "rename " + dest_ + ".part " + dest_,
                                   "fsync " + folder};
  std::lock_guard lock(sync_mu);
  EXPECT_EQ(sync_events, want);
}

TEST_F(DownloadTest, CancelledHalfWayKeepsThePartForTheNextCall) {
  server_.SetMode(FileServer::Mode::kStall);
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // The server stops after half the file: cancel once the reports show it.
  auto st = DownloadFile(ctx, server_.URL(), dest_, [cancel = cancel](const Progress& p) {
    // 75000 is half of 150000, where the server goes quiet. The cancel comes from inside the
    // download's own callback.
    if (p.bytes_done == 75000) cancel();
  });
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message().rfind("copy: ", 0), 0u) << st.error().message();
  // The cause stays reachable beneath the "copy: " text, so a caller can tell a cancel from a
  // broken transfer.
  EXPECT_TRUE(base::Is(st.error(), base::ErrCanceled));
  EXPECT_FALSE(fs::exists(dest_));
  ExpectHalfKeptThenResumed();
}

TEST_F(DownloadTest, RedirectsToAnotherOriginOverHttpAreRefused) {
  testing::TestHTTPServer mirror;
  // The same host on another port is another origin, and this URL is plain http, so both
  // conditions for the refusal are met.
  std::string target = server_.URL();
  mirror.svr.Get(R"(/.*)", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", target);
  });
  mirror.Start();
  auto st = DownloadFile(base::Background(), mirror.URL() + "/model.gguf", dest_, nullptr);
  ASSERT_FALSE(st.has_value());
  EXPECT_NE(st.error().message().find("refused (another origin over http)"), std::string::npos)
      << st.error().message();
  // The refusal comes before the target is contacted.
  EXPECT_TRUE(server_.ranges().empty());
}

TEST(Migrate, RenamesLegacyFilesWhereTheNewNameIsFree) {
  fs::path dir = fs::temp_directory_path() / ("velisk-migrate-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* f : {"mmproj-F16.gguf", "velisk-local-llm-medium-mmproj.gguf",
                        "gemma-4-E2B-it-Q4_K_M.gguf.part", "gemma-4-12b-it-Q4_K_M.gguf"}) {
    // A file's content is its first name, so it tells afterwards which file ended up where.
    std::ofstream(dir / f) << f;
  }
  Migration m = MigrateLegacyFiles(dir.string());
  EXPECT_FALSE(m.error.has_value());
  // Sorted so that the check does not depend on the order in which the files were handled.
  std::sort(m.renames.begin(), m.renames.end());
  EXPECT_EQ(m.renames, (std::vector<std::string>{
                           "gemma-4-12b-it-Q4_K_M.gguf -> velisk-local-llm-large.gguf",
                           "gemma-4-E2B-it-Q4_K_M.gguf.part -> velisk-local-llm-small.gguf.part"}));
  EXPECT_TRUE(fs::exists(dir / "mmproj-F16.gguf"));  // the new name was taken
  EXPECT_EQ(base::ReadFile((dir / "velisk-local-llm-medium-mmproj.gguf").string()).value(),
            "velisk-local-llm-medium-mmproj.gguf");
  // An unfinished download moves to the new name too, where a later download looks for its part.
  EXPECT_TRUE(fs::exists(dir / "velisk-local-llm-small.gguf.part"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velisk::model
