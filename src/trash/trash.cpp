/*
 * Puts a file or folder into the trash, through a script run by osascript on macOS and by writing
 * the trash folder directly elsewhere. MoveToTrash first makes the path absolute, since both
 * routes need it to stand on its own. The direct route claims a name by creating the info file,
 * then renames the item into place, or copies and deletes it when the trash is on another file
 * system. A move that fails takes its info file away again.
 */
#include "trash/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "base/file.h"
#include "base/process.h"

namespace velisk::trash {

namespace fs = std::filesystem;

namespace detail {

namespace {

// The thrown error makes osascript exit with a failure status and print the message, which
// MoveToTrash puts into its own error.
constexpr const char* kOsascript = R"(function run(argv) {
  ObjC.import('Foundation');
  const error = $();
  const url = $.NSURL.fileURLWithPath(argv[0]);
  const ok = $.NSFileManager.defaultManager.trashItemAtURLResultingItemURLError(url, null, error);
  if (!ok) {
    throw new Error(error.localizedDescription.js);
  }
})";

// A folder that already exists is no error and gets the mode too; only the last folder of the path
// is changed.
base::Status MkdirPrivate(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return base::Failf("mkdir {}: {}", dir, ec.message());
  ::chmod(dir.c_str(), 0700);
  return base::Ok();
}

std::string LocalDeletionDate() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return buf;
}

// "name.ext" -> "name.N.ext"; a leading dot is not an extension.
std::string Candidate(const std::string& name, int n) {
  // The number goes before the last extension only: with n = 2, "a.tar.gz" becomes "a.tar.2.gz"
  // and ".profile" becomes ".profile.2".
  if (n == 1) return name;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return fmt::format("{}.{}", name, n);
  return fmt::format("{}.{}{}", name.substr(0, dot), n, name.substr(dot));
}

}  // namespace

base::Result<std::string> HomeTrash() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored and HOME decides instead.
  if (xdg != nullptr && xdg[0] == '/') return (fs::path(xdg) / "Trash").string();
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return base::Fail("no home folder for the Trash");
  return (fs::path(home) / ".local/share/Trash").string();
}

// Works on bytes, so a two-byte "é" becomes "%C3%A9". A percent sign and a line break are encoded
// too, which keeps the value decodable and on one line of the info file.
std::string EncodeTrashPath(const std::string& abs_path) {
  std::string out;
  for (unsigned char c : abs_path) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::vector<std::string> OsascriptArgs(const std::string& abs_path) {
  return {"-l", "JavaScript", "-e", kOsascript, "--", abs_path};
}

base::Status MoveAcrossDevices(const std::string& from, const std::string& to) {
  std::error_code ec;
  auto st = fs::symlink_status(from, ec);
  if (ec) return base::Failf("stat {}: {}", from, ec.message());
  // symlink_status looks at the link itself, so a link is recreated as a link, even when its
  // target is gone.
  if (fs::is_symlink(st)) {
    fs::copy_symlink(from, to, ec);
  } else {
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  }
  if (ec) {
    std::error_code ignore;
    // Takes away a partial copy while the original is still whole; the separate error code keeps
    // ec for the message.
    fs::remove_all(to, ignore);
    return base::Failf("copy {}: {}", from, ec.message());
  }
  // The copy stays when this fails, because part of the original may already be deleted.
  fs::remove_all(from, ec);
  if (ec) return base::Failf("remove {}: {}", from, ec.message());
  return base::Ok();
}

base::Status MoveToFreedesktopTrash(const std::string& abs_path, const std::string& trash_dir) {
  std::string files = (fs::path(trash_dir) / "files").string();
  std::string info = (fs::path(trash_dir) / "info").string();
  if (auto st = MkdirPrivate(files); !st) return st;
  if (auto st = MkdirPrivate(info); !st) return st;

  std::string name = fs::path(abs_path).filename().string();
  // The root folder has no file name and is refused here.
  if (name.empty() || name == "." || name == "..") return base::Failf("cannot trash {}", abs_path);
  std::string contents = fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n",
                                     EncodeTrashPath(abs_path), LocalDeletionDate());
  // Claim a name by creating its info file exclusively; then move the item.
  for (int n = 1; n < 10000; ++n) {
    std::string candidate = Candidate(name, n);
    std::string info_path = (fs::path(info) / (candidate + ".trashinfo")).string();
    // O_EXCL makes the check and the creation one step, so two processes trashing the same name
    // cannot both claim it; the loser gets EEXIST and tries the next number.
    int fd = ::open(info_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return base::Fail(base::ErrnoError("create " + info_path, errno));
    }
    auto written = base::WriteAll(fd, contents);
    ::close(fd);
    std::string target = (fs::path(files) / candidate).string();
    struct stat st;
    // rename would silently replace an existing file, so the target is checked first and the info
    // file just made is given up.
    if (::lstat(target.c_str(), &st) == 0) {  // a stray file without info: skip its name
      ::unlink(info_path.c_str());
      continue;
    }
    // If the info file could not be written, the item is not touched and the write error is
    // returned.
    base::Status moved = written;
    if (moved) {
      if (::rename(abs_path.c_str(), target.c_str()) != 0) {
        moved = errno == EXDEV ? MoveAcrossDevices(abs_path, target)
                               : base::Fail(base::ErrnoError("rename " + abs_path, errno));
      }
    }
    if (!moved) ::unlink(info_path.c_str());
    return moved;
  }
  return base::Failf("no free name in {}", files);
}

}  // namespace detail

base::Status MoveToTrash(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling link counts as present and is itself moved.
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return base::Ok();
    return base::Fail(base::ErrnoError("lstat " + path, errno));
  }
  std::error_code ec;
  // Trailing slashes are cut below because they would leave the path without a file name:
  // "/tmp/x/" becomes "/tmp/x".
  std::string abs = fs::absolute(path, ec).lexically_normal().string();
  if (ec) return base::Failf("abs {}: {}", path, ec.message());
  while (abs.size() > 1 && abs.back() == '/') abs.pop_back();
#ifdef __APPLE__
  // Standard output and error go to one pipe and are reported together.
  int fds[2];
  if (::pipe(fds) != 0) return base::FailWrap("move to Trash", base::ErrnoError("pipe", errno));
  base::ProcessOptions opt;
  opt.path = "/usr/bin/osascript";
  opt.args = detail::OsascriptArgs(abs);
  opt.stdout_fd = fds[1];
  opt.stderr_fd = fds[1];
  // The parent closes its write end right after the start; while it stayed open, the read loop
  // would never see the end of the output.
  auto p = base::Process::Start(opt);
  ::close(fds[1]);
  if (!p) {
    ::close(fds[0]);
    return base::FailWrap("move to Trash", p.error());
  }
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  // Waiting comes after the output is drained, since a child blocked on a full pipe would never
  // exit.
  base::ExitStatus status = (*p)->Wait();
  if (!status.Success()) {
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.front()))) out.erase(0, 1);
    return base::Failf("move to Trash: {}: {}", status.String(), out);
  }
  return base::Ok();
#else
  auto trash = detail::HomeTrash();
  if (!trash) return base::FailWrap("move to Trash", trash.error());
  if (auto moved = detail::MoveToFreedesktopTrash(abs, *trash); !moved) {
    return base::FailWrap("move to Trash", moved.error());
  }
  return base::Ok();
#endif
}

}  // namespace velisk::trash
