/*
 * Connects image synthesis to a picture file, an image-edit client and a chat client, passing
 * their answers and errors on as results.
 */
#include "imagesynth/seams.h"

#include "base/file.h"

namespace velisk::imagesynth {

base::Result<std::map<std::string, std::string>> PictureFile(const std::string& path) {
  auto bytes = base::ReadFile(path);
  if (!bytes) return base::Fail(bytes.error());
  return std::map<std::string, std::string>{{"image", std::move(*bytes)}};
}

base::Result<std::string> ClientEditor::EditImage(const base::Context& ctx,
                                                  const std::optional<std::string>& image,
                                                  const std::string& prompt, int width,
                                                  int height) {
  return client_.EditImage(ctx, image, prompt, width, height);
}

base::Result<std::string> ClientVision::Chat(const base::Context& ctx, chat::ChatRequest req,
                                             const chat::DeltaFunc& on_token) {
  // Set here whatever the caller chose, since both calls below stream.
  req.stream = true;
  chat::ChatResult r;
  // Reasoning is split off only if the client supports it and a callback was given; otherwise the
  // plain stream is used.
  auto* split = dynamic_cast<chat::SplitStreamer*>(&client_);
  if (split && reasoning_) {
    r = split->ChatStreamSplit(ctx, std::move(req), on_token, reasoning_);
  } else {
    r = client_.ChatStream(ctx, std::move(req), on_token);
  }
  // An error wins over text that has already arrived, so a partial answer is not returned as
  // whole.
  if (r.error) return base::Fail(*r.error);
  return std::move(r.content);
}

}  // namespace velisk::imagesynth
