#include "rewrite/rewriter.h"

#include <map>

#include "rewrite/csv.h"
#include "rewrite/docx.h"
#include "rewrite/image.h"
#include "rewrite/pdf.h"
#include "rewrite/sql.h"
#include "rewrite/txt.h"
#include "rewrite/xlsx.h"
#include "tabular/parse.h"

namespace velisk::rewrite {
namespace {

using Constructor = std::unique_ptr<Rewriter> (*)();

template <class W>
std::unique_ptr<Rewriter> make() {
  return std::make_unique<W>();
}

// Extension (lower case, with its dot) to the constructor of its writer.
const std::map<std::string, Constructor, std::less<>>& extensionTable() {
  static const std::map<std::string, Constructor, std::less<>> table = [] {
    std::map<std::string, Constructor, std::less<>> t = {
        {".pdf", newPDFRewriter},    {".csv", make<csvRewriter>},   {".tsv", make<csvRewriter>},
        {".sql", make<sqlRewriter>}, {".xlsx", make<xlsxRewriter>}, {".docx", make<docxRewriter>},
    };
    for (std::string_view ext : kImageExtensions) t.emplace(ext, make<imageRewriter>);
    return t;
  }();
  return table;
}

}  // namespace

std::unique_ptr<Rewriter> ForFile(std::string_view path) {
  const auto& table = extensionTable();
  auto it = table.find(tabular::pathExt(path));
  if (it == table.end()) return std::make_unique<txtRewriter>();
  return it->second();
}

}  // namespace velisk::rewrite
