#include "lite/recognizers/registry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velisk::lite {
namespace {

// The registered names are the complete order with only unbuilt families
// left out: same relative order, no unknown names, no repeats.
TEST(Registry, FollowsTheFixedOrder) {
  ASSERT_EQ(registryOrder.size(), 117u);
  std::set<std::string_view> unique(registryOrder.begin(), registryOrder.end());
  EXPECT_EQ(unique.size(), registryOrder.size());

  auto built = defaultRecognizers();
  size_t next = 0;
  for (const RecognizerPtr& r : built) {
    auto it = std::find(registryOrder.begin() + static_cast<std::ptrdiff_t>(next),
                        registryOrder.end(), r->Name());
    ASSERT_NE(it, registryOrder.end()) << r->Name() << " is unknown or out of order";
    next = static_cast<size_t>(it - registryOrder.begin()) + 1;
  }
}

TEST(Registry, GenericFamilyIsComplete) {
  auto built = defaultRecognizers();
  ASSERT_GE(built.size(), 13u);
  for (size_t i = 0; i < 13; ++i) EXPECT_EQ(built[i]->Name(), registryOrder[i]);
}

}  // namespace
}  // namespace velisk::lite
