// A detection model's reply text: the JSON object found, decoded and checked.
#include "engine/reply.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto reply = velisk::engine::parseModelJSON(velisk::fuzz::Bytes(data, size))) {
    (void)velisk::engine::foundDetail(*reply);
  }
  return 0;
}
