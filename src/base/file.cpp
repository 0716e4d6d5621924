/*
 * Wraps POSIX file calls so that failures come back as Error values naming the failed step. The
 * text overload of the atomic write feeds WriteAll to the callback overload, which runs temporary
 * file, mode, content, fsync, close, rename and folder sync in that order.
 */
#include "base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

namespace velisk::base {

Error ErrnoError(std::string_view what, int err) {
  return Error(fmt::format("{}: {}", what, std::strerror(err)));
}

Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(ErrnoError("open " + path, errno));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      int e = errno;
      ::close(fd);
      return Fail(ErrnoError("read " + path, e));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Status WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(ErrnoError("write", errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode) {
  // Capturing only the view is enough, since the writer runs before this call returns.
  return WriteFileAtomic(path, [data](int fd) { return WriteAll(fd, data); }, mode);
}

Status WriteFileAtomic(const std::string& path, const std::function<Status(int fd)>& writer,
                       mode_t mode) {
  std::filesystem::path target(path);
  std::filesystem::path dir = target.parent_path();
  // A bare name such as "a.txt" has no parent path, so the current folder is used.
  if (dir.empty()) dir = ".";
  // For "a.txt" this gives "./.a.txt.tmp-XXXXXX"; mkostemp replaces the X's in this buffer, so
  // later unlink and rename calls see the real name.
  std::string tmpl = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return Fail(ErrnoError("write " + path, errno));
  auto fail = [&](Error err) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return Fail(Wrap("write " + path, err));
  };
  if (::fchmod(fd, mode) != 0) return fail(ErrnoError("chmod", errno));
  if (auto st = writer(fd); !st) return fail(st.error());
  // The content must reach the disk before the rename, or a crash could leave the target name on
  // incomplete data.
  if (::fsync(fd) != 0) return fail(ErrnoError("sync", errno));
  // The fail helper is not used from here on, as it would close fd a second time.
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    return Fail(Wrap("write " + path, ErrnoError("close", e)));
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    return Fail(Wrap("write " + path, ErrnoError("rename", e)));
  }
  (void)SyncFolder(dir.string());
  return Ok();
}

Status SyncFolder(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(ErrnoError("open " + dir, errno));
  int rc = ::fsync(fd);
  int e = errno;
  ::close(fd);
  if (rc != 0) return Fail(ErrnoError("sync " + dir, e));
  return Ok();
}

}  // namespace velisk::base
