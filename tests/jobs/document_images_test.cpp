/*
 * Checks the steps around sending a document's images to a model: grouping them into batches,
 * deciding which ones count as seen, merging the redactions that come back and recognising errors
 * about missing image support. The inputs are built in memory and the file names are only names,
 * as no test creates a file. Most expectations depend on order, both of the batches and of the
 * merged entries.
 */
#include "jobs/document_images.h"

#include <gtest/gtest.h>

#include "base/error.h"

namespace velisk::jobs {
namespace {

using engine::ImageInput;
using engine::ImageRedaction;

// The content is filler: only the length of DataURL matters for the byte limit, and only the
// placement's width and height for the size rule.
ImageInput Input(std::string id, size_t bytes, double w = 100, double h = 100) {
  return {.ID = std::move(id), .PageRect = {0, 0, w, h}, .DataURL = std::string(bytes, 'x')};
}

std::vector<size_t> Sizes(const std::vector<std::vector<ImageInput>>& batches) {
  std::vector<size_t> out;
  for (const auto& b : batches) out.push_back(b.size());
  return out;
}

TEST(BatchImageInputs, CountAndByteLimits) {
  std::vector<ImageInput> thirteen;
  for (int i = 0; i < 13; ++i) thirteen.push_back(Input("i" + std::to_string(i), 100));
  // The 1,300 bytes are far below the budget, so the limit of six images alone splits the list.
  EXPECT_EQ(Sizes(batchImageInputs(thirteen, 200000, 6)), (std::vector<size_t>{6, 6, 1}));
  // One image over the budget travels alone, wherever it stands.
  std::vector<ImageInput> mixed = {Input("a", 10), Input("big", 500), Input("b", 10),
                                   Input("c", 10)};
  // "big" closes the batch holding "a" and fills its own, then "b" and "c" share one with 20
  // bytes. "a" isn't moved in with them although 30 bytes would fit, because the order is kept.
  EXPECT_EQ(Sizes(batchImageInputs(mixed, 100, 6)), (std::vector<size_t>{1, 1, 2}));
  EXPECT_TRUE(batchImageInputs({}, 100, 6).empty());
}

TEST(SeenByModel, PageSizedPlacementsNeverCount) {
  // A placement of zero size still counts as seen, so an empty rectangle must not be taken for an
  // image that is missing.
  EXPECT_TRUE(seenByModel(Input("photo", 1, 0, 0)));      // a picture file
  EXPECT_TRUE(seenByModel(Input("small", 1, 200, 200)));  // 40,000
  // 595 times 842 is 500,990, against the 40,000 that still counts above.
  EXPECT_FALSE(seenByModel(Input("page", 1, 595, 842)));  // a full A4 page
}

TEST(MergeImageRedactions, Rules) {
  anonymize::ImageRegion r1{.X = 0.1, .Y = 0.1, .W = 0.1, .H = 0.1};
  anonymize::ImageRegion r2{.X = 0.5, .Y = 0.5, .W = 0.2, .H = 0.2};
  // cover + blur with regions: one cover with both regions; then a whole blur wins.
  auto merged = mergeImageRedactions({{.ImageID = "a", .Action = "blur", .Regions = {r1}},
                                      {.ImageID = "b", .Action = "cover", .Regions = {r1}},
                                      {.ImageID = "a", .Action = "cover", .Regions = {r2}}});
  // Entries are merged per image ID and keep the order in which the IDs first appear, so "b" stays
  // separate behind "a".
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].ImageID, "a");
  EXPECT_EQ(merged[0].Action, "cover");
  EXPECT_EQ(merged[0].Regions, (std::vector<anonymize::ImageRegion>{r1, r2}));
  // Feeds an earlier result back in, so merged entries must be valid input again. An entry without
  // regions stands for the whole image.
  merged = mergeImageRedactions({merged[0], {.ImageID = "a", .Action = "blur"}});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].Action, "blur");
  EXPECT_TRUE(merged[0].Regions.empty());
  // Without regions first: a later one with regions is dropped; a described one wins.
  merged = mergeImageRedactions(
      {{.ImageID = "a", .Action = "blur"}, {.ImageID = "a", .Action = "cover", .Regions = {r1}}});
  EXPECT_TRUE(merged[0].Regions.empty());
  merged = mergeImageRedactions(
      {{.ImageID = "a", .Action = "blur"},
       {.ImageID = "a", .Action = "blur", .Description = "a person at a desk"}});
  EXPECT_EQ(merged[0].Description, "a person at a desk");
}

TEST(MergeAutoBlur, FileWithoutImagesIsUnchanged) {
  std::vector<ImageRedaction> in = {{.ImageID = "x", .Action = "cover"}};
  // The path doesn't exist, so a file that can't be read must leave the list as it was.
  EXPECT_EQ(mergeAutoBlur(in, "/nonexistent/a.txt", {}), in);
}

TEST(IsImageUnsupportedErr, Markers) {
  EXPECT_TRUE(isImageUnsupportedErr(base::Error("server: multimodal is off")));
  EXPECT_TRUE(isImageUnsupportedErr(base::Error("no mmproj loaded")));
  EXPECT_TRUE(isImageUnsupportedErr(base::Error("image input is not supported")));
  // The match is case-sensitive: the capital M keeps this text from matching.
  EXPECT_FALSE(isImageUnsupportedErr(base::Error("Multimodal off")));
  EXPECT_FALSE(isImageUnsupportedErr(base::Error("connection refused")));
}

TEST(LowerExtension, LastDotOfTheLastElement) {
  EXPECT_EQ(lowerExtension("a/b.PDF"), ".pdf");
  // The dot belongs to the directory and must not be taken for an extension.
  EXPECT_EQ(lowerExtension("a.d/b"), "");
  // A leading dot counts here, unlike in std::filesystem::path::extension, which returns an empty
  // string for this name.
  EXPECT_EQ(lowerExtension(".env"), ".env");
}

TEST(CountImages, PictureFileIsOneOtherFilesNone) {
  // The capital extension must be recognised as well.
  EXPECT_EQ(CountImages("scan.PNG"), 1);
  EXPECT_EQ(CountImages("notes.txt"), 0);
}

}  // namespace
}  // namespace velisk::jobs
