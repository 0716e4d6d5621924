// Reading a detection model's reply: the JSON object out of a reply that may
// be fenced or wrapped in prose, dates re-filed as dates (dates.h), and
// values dropped that lack the shape of their type.
//
//   auto reply = parseModelJSON(text);   // "no JSON object found", or the decoder's error
//   stage("found", foundDetail(*reply));
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "engine/run_records.h"

namespace velisk::engine {

// The object from the first "{" to the last "}" (after trimming and taking
// off a code fence), decoded: "mappings", "entities" and "image_redactions";
// other keys are ignored and missing ones empty. Then datesStayDates and
// dropLabels.
base::Result<modelResponse> parseModelJSON(std::string_view reply);

// Entity parts and mappings whose original lacks the shape of the type
// (lite::ValueShape) are dropped, and entities left without parts.
modelResponse dropLabels(modelResponse reply);

// {"entities":[…],"mappings":[…]} with empty lists left out; "" when the
// reply has neither.
std::string foundDetail(const modelResponse& reply);

// The share with exactly three decimals ("0.333").
std::string formatShare(double share);

}  // namespace velisk::engine
