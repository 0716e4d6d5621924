/*
 * Reads zip packages through libzip under size limits, and writes a changed copy of a package.
 * Reader::Open lists the entries once; Read then checks an entry's declared size against the
 * limits before inflating it, and counts the bytes towards a total for the whole Reader.
 * WriteChanged works apart from Reader: it loads the source file into memory, applies renames,
 * removals and puts there, and writes the output only when the new package is complete.
 */
#include "zip/archive.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "base/file.h"

namespace velisk::zip {
namespace {

using base::Fail;
using base::Result;
using base::Status;

std::string LowerFirst(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

// The message belongs to err, so it is copied into text before zip_error_fini releases it.
std::string ErrorText(int code) {
  zip_error_t err;
  zip_error_init_with_code(&err, code);
  std::string text = LowerFirst(zip_error_strerror(&err));
  zip_error_fini(&err);
  return text;
}

// Leaves err initialised; the caller still has to call zip_error_fini, and only after this.
std::string ErrorText(zip_error_t* err) { return LowerFirst(zip_error_strerror(err)); }

// OLE compound documents start with D0 CF 11 E0 A1 B1 1A E1.
bool IsCompoundFile(const std::string& path) {
  static constexpr unsigned char kMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened counts as no compound file, so that zip_open reports the actual
  // reason. A file shorter than 8 bytes fails the length test below.
  if (fd < 0) return false;
  unsigned char head[8];
  ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  return n == 8 && std::memcmp(head, kMagic, 8) == 0;
}

}  // namespace

Result<std::unique_ptr<Reader>> Reader::Open(const std::string& path, Limits limits) {
  if (IsCompoundFile(path)) return Fail("encrypted or legacy office file, not a zip package");
  int code = 0;
  ::zip* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (za == nullptr) return Fail(ErrorText(code));
  std::unique_ptr<Reader> r(new Reader());
  // From here the Reader owns the archive, so the early return in the loop closes it through the
  // destructor.
  r->za_ = za;
  r->limits_ = limits;
  zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 || st.name == nullptr) {
      return Fail(LowerFirst(zip_strerror(za)));
    }
    Entry e;
    e.name = st.name;
    // libzip sets a field only when its valid bit is set; a size that is not known is recorded as
    // 0.
    e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    e.compressed_size = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    e.method = (st.valid & ZIP_STAT_COMP_METHOD) ? static_cast<uint16_t>(st.comp_method) : 0;
    e.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    // The position in entries_ is also libzip's entry index, which Read relies on. This line must
    // come before the push_back, which moves e.name away and changes the size.
    r->index_.emplace(e.name, r->entries_.size());
    r->entries_.push_back(std::move(e));
  }
  return r;
}

Reader::~Reader() {
  // zip_discard closes the archive without writing anything back.
  if (za_ != nullptr) zip_discard(za_);
}

// The pointer leads into entries_, so it must not be used after the Reader is gone.
const Entry* Reader::Find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &entries_[it->second];
}

Result<std::string> Reader::Read(std::string_view name) {
  auto fail = [&](std::string why) { return Fail(fmt::format("read {}: {}", name, why)); };
  auto it = index_.find(name);
  if (it == index_.end()) return Fail(base::Wrap(fmt::format("read {}", name), base::ErrNotFound));
  const Entry& e = entries_[it->second];
  if (e.encrypted) return fail("entry is encrypted");
  if (e.size > limits_.max_entry) {
    return fail(
        fmt::format("entry of {} bytes is over the limit of {} bytes", e.size, limits_.max_entry));
  }
  // The zero test also guards the division, which rounds down: 1059 bytes from 10 count as 105:1.
  // Entries up to ratio_floor may have any ratio.
  if (e.size > limits_.ratio_floor &&
      (e.compressed_size == 0 || e.size / e.compressed_size > limits_.max_ratio)) {
    return fail(fmt::format("compression ratio of {} to {} bytes is over the limit of {}:1", e.size,
                            e.compressed_size, limits_.max_ratio));
  }
  // total_read_ spans all calls, so reading the same entry twice counts twice.
  if (total_read_ + e.size > limits_.max_total) {
    return fail(fmt::format("more than {} bytes inflated from one package", limits_.max_total));
  }
  zip_file_t* f = zip_fopen_index(za_, it->second, 0);
  if (f == nullptr) return fail(LowerFirst(zip_strerror(za_)));
  std::string out;
  // Allocated only after the checks above, so a declared size cannot ask for more than max_entry.
  out.resize(e.size);
  uint64_t got = 0;
  for (;;) {
    // One byte more than declared is asked for at the end, to see a lie.
    char* dst = out.data() + got;
    // For a declared size of 5, once 5 bytes are in, room is 0 and one more byte is requested into
    // extra: getting none ends the loop, getting one is an error.
    uint64_t room = e.size - got;
    char extra;
    zip_int64_t n = room > 0 ? zip_fread(f, dst, room) : zip_fread(f, &extra, 1);
    if (n < 0) {
      std::string why = LowerFirst(zip_file_strerror(f));
      zip_fclose(f);
      return fail(why);
    }
    if (n == 0) break;
    if (room == 0) {
      zip_fclose(f);
      return fail("inflated data is longer than declared");
    }
    got += static_cast<uint64_t>(n);
  }
  zip_fclose(f);
  // Data shorter than declared is accepted, and the unfilled tail is cut off here.
  out.resize(got);
  total_read_ += got;
  return out;
}

Status WriteChanged(const std::string& source, const std::string& output, const Changes& changes) {
  auto fail = [](const std::string& why) { return Fail("write zip: " + why); };
  // The source is read completely before anything is written, so output may be the same path.
  auto raw = base::ReadFile(source);
  if (!raw) return Fail(base::Wrap("write zip", raw.error()));
  if (changes.Empty()) return base::WriteFileAtomic(output, *raw);

  zip_error_t err;
  zip_error_init(&err);
  // libzip owns its copy: its buffer source may hand parts of it to the
  // written package (cloning), which a borrowed buffer does not survive.
  size_t size = raw->size();
  // Must come from malloc, because libzip releases the buffer with free. malloc(0) may return
  // null, which would look like a lack of memory, hence at least 1 byte.
  void* copy = std::malloc(size > 0 ? size : 1);
  if (copy == nullptr) return fail("out of memory");
  std::memcpy(copy, raw->data(), size);
  raw->clear();
  raw->shrink_to_fit();
  zip_source_t* src = zip_source_buffer_create(copy, size, 1, &err);
  if (src == nullptr) {
    // On failure libzip has not taken over the buffer, so it is still freed here.
    std::free(copy);
    std::string why = ErrorText(&err);
    zip_error_fini(&err);
    return fail(why);
  }
  ::zip* za = zip_open_from_source(src, 0, &err);
  if (za == nullptr) {
    std::string why = ErrorText(&err);
    zip_source_free(src);
    zip_error_fini(&err);
    return fail(why);
  }
  zip_error_fini(&err);
  // The archive holds one reference to src and gives it up when closed or discarded; this second
  // one is dropped by the zip_source_free in abandon or at the end.
  zip_source_keep(src);  // the written package is read back from it after zip_close
  auto abandon = [&](const std::string& why) {
    zip_discard(za);
    zip_source_free(src);
    return fail(why);
  };
  auto locate = [&](const std::string& name) { return zip_name_locate(za, name.c_str(), 0); };

  // The order matters: removals and puts look up names as they are after the renames, and a put
  // after a removal of the same name adds a fresh entry.
  for (const auto& [from, to] : changes.renames_) {
    zip_int64_t i = locate(from);
    if (i < 0) return abandon("rename " + from + ": no such entry");
    if (zip_file_rename(za, static_cast<zip_uint64_t>(i), to.c_str(), ZIP_FL_ENC_UTF_8) != 0) {
      return abandon("rename " + from + ": " + LowerFirst(zip_strerror(za)));
    }
  }
  for (const std::string& name : changes.removes_) {
    zip_int64_t i = locate(name);
    if (i < 0) return abandon("remove " + name + ": no such entry");
    if (zip_delete(za, static_cast<zip_uint64_t>(i)) != 0) {
      return abandon("remove " + name + ": " + LowerFirst(zip_strerror(za)));
    }
  }
  for (const auto& [name, data] : changes.puts_) {
    // The 0 means libzip borrows the bytes and reads them only in zip_close, so changes must stay
    // untouched until then.
    zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
    if (s == nullptr) return abandon("put " + name + ": " + LowerFirst(zip_strerror(za)));
    zip_int64_t i = locate(name);
    zip_int64_t at = i;
    if (i >= 0) {
      if (zip_file_replace(za, static_cast<zip_uint64_t>(i), s, 0) != 0) at = -1;
    } else {
      at = zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_UTF_8);
    }
    if (at < 0) {
      // The archive owns s only once the add or replace has succeeded.
      zip_source_free(s);
      return abandon("put " + name + ": " + LowerFirst(zip_strerror(za)));
    }
    zip_set_file_compression(za, static_cast<zip_uint64_t>(at), ZIP_CM_DEFLATE, 6);
  }
  // A failed zip_close leaves the archive open, so abandon may still discard it.
  if (zip_close(za) != 0) return abandon(LowerFirst(zip_strerror(za)));

  // The buffer source now holds the new package.
  std::string out;
  bool ok = zip_source_open(src) == 0;
  // Seeking to the end gives the package size; the read must then return exactly that many bytes,
  // or nothing is written to output.
  if (ok && zip_source_seek(src, 0, SEEK_END) == 0) {
    zip_int64_t size = zip_source_tell(src);
    ok = size >= 0 && zip_source_seek(src, 0, SEEK_SET) == 0;
    if (ok) {
      out.resize(static_cast<size_t>(size));
      ok = zip_source_read(src, out.data(), out.size()) == size;
    }
  } else {
    ok = false;
  }
  zip_source_close(src);
  zip_source_free(src);
  if (!ok) return fail("read back the written package");
  return base::WriteFileAtomic(output, out);
}

}  // namespace velisk::zip
