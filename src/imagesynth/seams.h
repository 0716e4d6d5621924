// What image synthesis needs of the engine that runs it: an image-edit
// model, the engine's chat call for vision questions, its token limit and a
// reader of the document's pictures. The engine fills an Engine record; the
// adapters below build one from the landed model clients.
//
//   auto client = provider::NewImageClient(url, key, "edit-model", "Velisk/1.0");
//   imagesynth::ClientEditor editor(*client);
//   imagesynth::ClientVision vision(chat_client);
//   imagesynth::Engine e{.editor = &editor, .vision = &vision,
//                        .pictures = imagesynth::PictureFile};
//
// Pointers are not owned; whatever they point at must outlive the jobs that
// use the record. A null editor means no image-edit model, a null vision
// model means no chat client (leak checks then fail, see synth.h).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "chat/chat.h"
#include "provider/image.h"

namespace velisk::imagesynth {

class ImageEditor {
 public:
  virtual ~ImageEditor() = default;
  // image: an encoded picture to edit (PNG here), or nothing to draw one
  // from the prompt alone; width × height is the wanted output size. The
  // answer is an encoded picture.
  virtual base::Result<std::string> EditImage(const base::Context& ctx,
                                              const std::optional<std::string>& image,
                                              const std::string& prompt, int width, int height) = 0;
};

class VisionModel {
 public:
  virtual ~VisionModel() = default;
  // The engine's streamed chat call: on_token gets the answer's pieces; the
  // result is the whole answer or the call's error.
  virtual base::Result<std::string> Chat(const base::Context& ctx, chat::ChatRequest req,
                                         const chat::DeltaFunc& on_token) = 0;
};

// The document's encoded pictures by image id, not reduced.
using PictureReader =
    std::function<base::Result<std::map<std::string, std::string>>(const std::string& path)>;

struct Engine {
  ImageEditor* editor = nullptr;
  VisionModel* vision = nullptr;
  int64_t max_tokens = 0;  // "max_tokens" of vision questions; 0 leaves it out
  PictureReader pictures{};
};

// A picture file as a document: its bytes under the id "image".
base::Result<std::map<std::string, std::string>> PictureFile(const std::string& path);

// The landed image-edit client behind the ImageEditor seam.
class ClientEditor : public ImageEditor {
 public:
  explicit ClientEditor(const provider::ImageClient& client) : client_(client) {}
  base::Result<std::string> EditImage(const base::Context& ctx,
                                      const std::optional<std::string>& image,
                                      const std::string& prompt, int width, int height) override;

 private:
  const provider::ImageClient& client_;
};

// A chat client behind the VisionModel seam: one streamed call, no retries.
// A client that streams reasoning apart hands it to reasoning (when set).
class ClientVision : public VisionModel {
 public:
  explicit ClientVision(chat::ChatClient& client, chat::DeltaFunc reasoning = {})
      : client_(client), reasoning_(std::move(reasoning)) {}
  base::Result<std::string> Chat(const base::Context& ctx, chat::ChatRequest req,
                                 const chat::DeltaFunc& on_token) override;

 private:
  chat::ChatClient& client_;
  chat::DeltaFunc reasoning_;
};

}  // namespace velisk::imagesynth
