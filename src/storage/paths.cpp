/*
 * Works out where the application's files live and creates the folders for them. Resolve takes the
 * per-user directory from BaseDir and derives every path from it by text alone; EnsureDirs then
 * makes the folders through MkdirAll. Failures are returned as base errors.
 */
#include "storage/paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "base/file.h"

namespace velisk::storage {

namespace {

// Joined and cleaned: no doubled or trailing separators.
std::string Join(const std::string& dir, const std::string& name) {
  // Purely textual, so symbolic links are not resolved. An empty name leaves a trailing slash,
  // which the loop strips, while a lone "/" stays.
  std::string out = (std::filesystem::path(dir) / name).lexically_normal().string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// An unset variable and an empty one look the same to callers.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// mkdir -p: parents with 0755, the folder itself with mode.
base::Status MkdirAll(const std::string& path, mode_t mode) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return base::Fail(base::ErrnoError("mkdir " + path, ENOTDIR));
    // An existing folder keeps its permissions; mode applies only to one created here.
    return base::Ok();
  }
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty() && parent != std::filesystem::path(path)) {
    if (auto r = MkdirAll(parent.string(), 0755); !r) return r;
  }
  if (::mkdir(path.c_str(), mode) != 0) {
    int e = errno;
    // Another process may have made the folder since the first stat, which is as good as making it
    // here.
    if (e == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return base::Ok();
    return base::Fail(base::ErrnoError("mkdir " + path, e));
  }
  return base::Ok();
}

}  // namespace

base::Result<std::string> BaseDir() {
#ifdef __APPLE__
  std::string home = Env("HOME");
  if (home.empty()) return base::Fail("user config dir: $HOME is not defined");
  return Join(home, "Library/Application Support");
#else
  std::string xdg = Env("XDG_CONFIG_HOME");
  // A relative value is ignored and $HOME decides instead.
  if (!xdg.empty() && xdg.front() == '/') return Join(xdg, "");
  std::string home = Env("HOME");
  if (home.empty()) {
    return base::Fail("user config dir: neither $XDG_CONFIG_HOME nor $HOME are defined");
  }
  return Join(home, ".config");
#endif
}

base::Result<Paths> Resolve() {
  auto base_dir = BaseDir();
  if (!base_dir) return base::Fail(base_dir.error());
  Paths p;
  p.AppDir = Join(*base_dir, "Velisk");
  p.BinDir = Join(p.AppDir, "bin");
  p.ModelsDir = Join(p.AppDir, "models");
  p.OutputsDir = Join(p.AppDir, "outputs");
  p.RemoteTmpDir = Join(p.AppDir, "remote-tmp");
  p.MetadataDB = Join(p.AppDir, "metadata.json");
  p.ModelPath = Join(p.ModelsDir, "velisk-local-llm-medium.gguf");
  p.MmprojPath = Join(p.ModelsDir, "velisk-local-llm-medium-mmproj.gguf");
  p.SecretKey = Join(p.AppDir, "secret.key");
  return p;
}

std::string Paths::PathForModel(const std::string& name) const { return Join(ModelsDir, name); }

std::string Paths::LiteDir() const { return Join(ModelsDir, "lite"); }

base::Status Paths::EnsureDirs() const {
  // Must come first: created as a missing parent of BinDir, the application folder would get 0755
  // instead of 0700.
  if (auto st = MkdirAll(AppDir, 0700); !st) return st;
  for (const std::string* dir : {&BinDir, &ModelsDir, &OutputsDir, &RemoteTmpDir}) {
    if (auto st = MkdirAll(*dir, 0755); !st) return st;
  }
  return base::Ok();
}

}  // namespace velisk::storage
