/*
 * Opens PDF documents and writes them out, turning the library's exceptions into error results.
 * Both ways in, an open file and a path, build an input source and meet in readSource, which sets
 * the library's switches, parses, and lists the pages while non-standard relationship names are
 * masked. Writing renders the whole document in memory before the target path is touched.
 * maskAFRelationships itself still throws, after undoing its own changes, and leaves it to its
 * caller to catch that and to run the returned function.
 */
#include "pdf/document.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include <qpdf/FileInputSource.hh>

#include "base/file.h"

namespace velisk::pdf {
namespace {

// Spelled with the solidus, because getName returns names with it.
constexpr std::array<std::string_view, 8> kStandardRelationships = {
    "/Source",           "/Data",     "/Alternative", "/Supplement",
    "/EncryptedPayload", "/FormData", "/Schema",      "/Unspecified"};

bool standardRelationship(const std::string& name) {
  for (std::string_view s : kStandardRelationships) {
    if (s == name) return true;
  }
  return false;
}

base::Result<std::unique_ptr<QPDF>> readSource(std::shared_ptr<InputSource> source) {
  const LibraryConfig cfg = Config();
  auto doc = std::make_unique<QPDF>();
  try {
    // Both switches must be set before processInputSource, which does the parsing they govern.
    doc->setAttemptRecovery(cfg.attemptRecovery);
    doc->setSuppressWarnings(cfg.suppressWarnings);
    doc->processInputSource(std::move(source));
    // The check that the document can be used: a catalog whose page tree can
    // be listed. Non-standard associated-file relationships are masked for it
    // and restored whatever its outcome.
    std::function<void()> restore = maskAFRelationships(*doc);
    try {
      // This throw passes through the inner catch too, so the names are restored before the caller
      // gets "read pdf: no document catalog".
      if (!doc->getRoot().isDictionary()) throw std::runtime_error("no document catalog");
      doc->getAllPages();
    } catch (...) {
      restore();
      throw;
    }
    restore();
  } catch (const std::exception& e) {
    return base::Fail(std::string("read pdf: ") + e.what());
  }
  return doc;
}

}  // namespace

LibraryConfig Config() { return LibraryConfig{}; }

void configureWriter(QPDFWriter& writer, const LibraryConfig& cfg) {
  writer.setObjectStreamMode(cfg.objectStreams ? qpdf_o_generate : qpdf_o_disable);
}

base::Status WriteDocument(QPDF& doc, const std::string& path) {
  // Shared and declared outside the try block, so the bytes outlive the writer that made them.
  std::shared_ptr<Buffer> bytes;
  try {
    QPDFWriter writer(doc);
    writer.setOutputMemory();
    configureWriter(writer);
    writer.write();
    bytes = writer.getBufferSharedPointer();
  } catch (const std::exception& e) {
    return base::Fail(std::string("write pdf: ") + e.what());
  }
  std::string_view data(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize());
  if (auto st = base::WriteFileAtomic(path, data); !st)
    return base::FailWrap("write pdf", st.error());
  return base::Ok();
}

std::function<void()> maskAFRelationships(QPDF& doc) {
  struct masked {
    QPDFObjectHandle dict;
    QPDFObjectHandle orig;
  };
  // Held by shared_ptr because the returned function outlives this call; copies of it work on the
  // same list.
  auto changes = std::make_shared<std::vector<masked>>();
  auto restore = [changes] {
    for (masked& m : *changes) m.dict.replaceKey("/AFRelationship", m.orig);
  };
  std::vector<QPDFObjectHandle> pending;
  try {
    for (QPDFObjectHandle& obj : doc.getAllObjects()) {
      pending.push_back(obj);
      // Direct objects are visited inside their holder; references are not
      // followed, as each object is visited on its own.
      while (!pending.empty()) {
        QPDFObjectHandle o = pending.back();
        pending.pop_back();
        if (o.isStream()) {
          pending.push_back(o.getDict());
        } else if (o.isDictionary()) {
          QPDFObjectHandle rel = o.getKey("/AFRelationship");
          // isName and getName look through a reference while rel itself stays one, so a name held
          // indirectly is tested by its value and the restore can put the reference back.
          if (rel.isName() && !standardRelationship(rel.getName())) {
            changes->push_back({o, rel});
            o.replaceKey("/AFRelationship", QPDFObjectHandle::newName("/Unspecified"));
          }
          for (auto [key, value] : o.ditems()) {
            // A stream is always an indirect object, so direct dictionaries and arrays are the
            // only holders to descend into.
            if (!value.isIndirect() && (value.isDictionary() || value.isArray()))
              pending.push_back(value);
          }
        } else if (o.isArray()) {
          for (QPDFObjectHandle item : o.aitems()) {
            if (!item.isIndirect() && (item.isDictionary() || item.isArray()))
              pending.push_back(item);
          }
        }
      }
    }
  } catch (...) {
    restore();  // a damaged object midway: leave nothing masked
    throw;
  }
  return restore;
}

base::Result<std::unique_ptr<QPDF>> Read(std::FILE* source, std::string_view description) {
  return readSource(
      std::make_shared<FileInputSource>(std::string(description).c_str(), source, false));
}

base::Result<std::unique_ptr<QPDF>> readContext(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return base::Fail(base::ErrnoError("open pdf", errno));
  // The source owns the file: it is closed with the document, or here when
  // reading fails.
  return readSource(std::make_shared<FileInputSource>(path.c_str(), f, true));
}

}  // namespace velisk::pdf
