// The client of the named-entity sidecar: POST "/detect" with windows of
// the text, the entity labels and a score threshold.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "lite/core/finding.h"

namespace velisk::lite {

// Wrapped by every transport failure: "lite: NER sidecar unreachable: …".
extern const base::Error ErrNERUnreachable;

struct NERSpan {
  int64_t start = 0;  // byte offsets into the window that was sent
  int64_t end = 0;
  std::string text;
  std::string label;
  double score = 0;
};

// The 24 labels sent with every request, in order.
const std::vector<std::string>& NERLabels();

struct LabelInfo {
  const char* typ;       // the finding type
  const char* category;  // an organisation category, or ""
};
// The finding type and category of a lower-case label, or nullptr.
const LabelInfo* NERLabelType(std::string_view label);

class NERClient {
 public:
  std::string BaseURL;
  std::vector<std::string> Labels;
  double Threshold = 0;
  std::chrono::milliseconds Timeout{120000};

  // One list of spans per text, in order. No texts: no request.
  base::Result<std::vector<std::vector<NERSpan>>> Detect(
      const base::Context& ctx, const std::vector<std::string>& texts) const;
};

NERClient NewNERClient(std::string base_url, double threshold);

// A window of the text sent to the sidecar, with its start offset.
struct NERWindow {
  size_t offset;
  std::string_view text;
};
// Cuts text into windows of at most 1500 bytes that overlap by at most
// 200 bytes, cutting only at character starts.
std::vector<NERWindow> windowText(std::string_view text);
size_t boundaryNear(std::string_view text, size_t s, size_t limit);

// A text in which some word that does not start a sentence is capitalised.
bool capitalizedText(std::string_view text);
// No upper-case letter and at least one lower-case letter.
bool lacksCapital(std::string_view text);
// Whether a span of this type has the shape of a proper noun.
bool properNounShape(std::string_view type, std::string_view span);

// The findings of the sidecar's spans over text: windows sent in one
// request, spans mapped back to text offsets and kept when they stand alone
// as words and have the shape of their type. The client's error otherwise.
base::Result<std::vector<Finding>> detectNER(const base::Context& ctx, const NERClient& client,
                                             std::string_view text);
// One finding per (start, end), the highest score first.
void dedupNER(std::vector<Finding>& findings);

}  // namespace velisk::lite
