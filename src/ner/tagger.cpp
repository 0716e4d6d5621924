/*
 * Wraps an onnxruntime session that gives each word a probability for every tag. Load reads the
 * tags and vocabulary, checks the model file, creates environment, memory info and session in that
 * order, and installs them in the Tagger only when every step succeeded. Run builds three integer
 * tensors from the word features and copies out one row per word. Message turns an onnxruntime
 * status into a string, where empty means success, and both functions chain calls on that: after
 * the first error the later ones are skipped.
 */
#include "ner/tagger.h"

#include <sys/stat.h>

#include <fstream>

#include <onnxruntime_c_api.h>

namespace velisk::ner {

struct Tagger::Impl {
  const OrtApi* api = nullptr;
  OrtEnv* env = nullptr;
  OrtSession* session = nullptr;
  OrtMemoryInfo* cpu = nullptr;
  // The environment goes last because the session was created from it. The null checks let a
  // partly built Impl be destroyed when Load fails midway.
  ~Impl() {
    if (session != nullptr) api->ReleaseSession(session);
    if (cpu != nullptr) api->ReleaseMemoryInfo(cpu);
    if (env != nullptr) api->ReleaseEnv(env);
  }
};

namespace {

// The message of a failed call, releasing its status; empty for success.
std::string Message(const OrtApi* api, OrtStatus* status) {
  if (status == nullptr) return {};
  // The text is copied first, since it belongs to the status released next.
  std::string text = api->GetErrorMessage(status);
  api->ReleaseStatus(status);
  // An empty message must not be returned for a failure, as callers would read it as success.
  return text.empty() ? "unknown onnxruntime error" : text;
}

base::Result<std::vector<std::string>> ReadTags(const std::string& dir) {
  std::ifstream in(dir + "/ner-tags.txt");
  if (!in) return base::Fail("ner-tags.txt: cannot open");
  std::vector<std::string> tags;
  for (std::string line; std::getline(in, line);) {
    // Requiring a type after the dash rejects "B-" as well as blank lines; DecodeSpans reads the
    // first character and substr(2) without checking.
    if (line != "O" && !(line.size() > 2 && (line[0] == 'B' || line[0] == 'I') && line[1] == '-')) {
      return base::Fail("ner-tags.txt: not a tag: \"" + line + "\"");
    }
    tags.push_back(line);
  }
  if (tags.empty() || tags[0] != "O") return base::Fail("ner-tags.txt: the first tag must be O");
  return tags;
}

}  // namespace

Tagger::~Tagger() = default;

base::Result<std::unique_ptr<Tagger>> Tagger::Load(const std::string& dir, int threads) {
  auto fail = [](const std::string& what) { return base::Fail("load model: " + what); };
  std::unique_ptr<Tagger> t(new Tagger());
  auto tags = ReadTags(dir);
  if (!tags) return fail(tags.error().message());
  t->tags_ = std::move(*tags);
  auto vocab = LoadVocab(dir);
  if (!vocab) return fail(vocab.error().message());
  t->vocab_ = std::move(*vocab);

  const std::string path = dir + "/ner.onnx";
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return fail("ner.onnx: cannot open");
  if (st.st_size == 0) return fail("ner.onnx: empty file");

  auto impl = std::make_unique<Impl>();
  impl->api = OrtGetApiBase()->GetApi(ORT_API_VERSION);
  if (impl->api == nullptr)
    return fail("onnxruntime has no API version " + std::to_string(ORT_API_VERSION));
  const OrtApi* api = impl->api;
  if (auto e = Message(api, api->CreateEnv(ORT_LOGGING_LEVEL_ERROR, "velisk-ner", &impl->env));
      !e.empty()) {
    return fail(e);
  }
  if (auto e =
          Message(api, api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &impl->cpu));
      !e.empty()) {
    return fail(e);
  }
  OrtSessionOptions* opts = nullptr;
  if (auto e = Message(api, api->CreateSessionOptions(&opts)); !e.empty()) return fail(e);
  // From here errors are held in err rather than returned at once, so the options are released on
  // every path. At least one thread is requested because 0 would let onnxruntime choose the
  // number.
  std::string err = Message(api, api->SetIntraOpNumThreads(opts, std::max(1, threads)));
  if (err.empty()) err = Message(api, api->SetInterOpNumThreads(opts, 1));
  // Idle workers sleep instead of busy-waiting between runs.
  if (err.empty())
    err = Message(api, api->AddSessionConfigEntry(opts, "session.intra_op.allow_spinning", "0"));
  if (err.empty())
    err = Message(api, api->CreateSession(impl->env, path.c_str(), opts, &impl->session));
  api->ReleaseSessionOptions(opts);
  if (!err.empty()) return fail("ner.onnx: " + err);
  size_t inputs = 0, outputs = 0;
  err = Message(api, api->SessionGetInputCount(impl->session, &inputs));
  if (err.empty()) err = Message(api, api->SessionGetOutputCount(impl->session, &outputs));
  if (err.empty() && (inputs != 3 || outputs != 1)) {
    err = std::to_string(inputs) + " inputs, " + std::to_string(outputs) + " outputs, want 3 and 1";
  }
  if (!err.empty()) return fail("ner.onnx: " + err);
  // Run uses impl_ without a null check, which holds because Load hands out a Tagger only after
  // this line.
  t->impl_ = std::move(impl);
  return t;
}

base::Result<std::vector<float>> Tagger::Run(const std::vector<Word>& words) const {
  const OrtApi* api = impl_->api;
  const int64_t n = static_cast<int64_t>(words.size());
  if (n == 0) return std::vector<float>{};
  std::vector<int64_t> chars(static_cast<size_t>(n) * kChars), hashes(n), shapes(n);
  for (int64_t i = 0; i < n; ++i) {
    const WordFeatures f = vocab_.Features(words[i].cps);
    // Characters are stored row by row: with 20 per word, word 2 starts at index 40.
    std::copy(f.chars.begin(), f.chars.end(), chars.begin() + i * kChars);
    hashes[i] = f.hash;
    shapes[i] = f.shape;
  }
  const int64_t charShape[] = {n, static_cast<int64_t>(kChars)};
  const int64_t wordShape[] = {n};
  OrtValue* in[3] = {nullptr, nullptr, nullptr};
  OrtValue* out = nullptr;
  OrtTensorTypeAndShapeInfo* info = nullptr;
  // The handles start as null, so this can run after a failure at any step.
  auto release = [&]() {
    if (info != nullptr) api->ReleaseTensorTypeAndShapeInfo(info);
    if (out != nullptr) api->ReleaseValue(out);
    for (OrtValue* v : in) {
      if (v != nullptr) api->ReleaseValue(v);
    }
  };
  // The tensor borrows the vector's memory instead of copying it, so the vectors must stay alive
  // and keep their size until the session has run.
  auto tensor = [&](std::vector<int64_t>& data, const int64_t* shape, size_t dims, OrtValue** v) {
    return Message(api, api->CreateTensorWithDataAsOrtValue(
                            impl_->cpu, data.data(), data.size() * sizeof(int64_t), shape, dims,
                            ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, v));
  };
  std::string err = tensor(chars, charShape, 2, &in[0]);
  if (err.empty()) err = tensor(hashes, wordShape, 1, &in[1]);
  if (err.empty()) err = tensor(shapes, wordShape, 1, &in[2]);
  const char* inNames[] = {"chars", "words", "shapes"};
  const char* outNames[] = {"probs"};
  if (err.empty())
    err = Message(api, api->Run(impl_->session, nullptr, inNames, in, 3, outNames, 1, &out));
  std::vector<int64_t> shape;
  size_t dims = 0;
  float* values = nullptr;
  if (err.empty()) err = Message(api, api->GetTensorTypeAndShape(out, &info));
  if (err.empty()) err = Message(api, api->GetDimensionsCount(info, &dims));
  if (err.empty()) {
    shape.resize(dims);
    err = Message(api, api->GetDimensions(info, shape.data(), dims));
  }
  // This check guards the copy below, which reads words times tags floats. With 3 words and 9
  // tags, an output of 3 by 7 fails as "run: output shape [3 7]".
  if (err.empty() &&
      (dims != 2 || shape[0] != n || shape[1] != static_cast<int64_t>(tags_.size()))) {
    std::string text = "run: output shape [";
    for (size_t i = 0; i < shape.size(); ++i) text += (i ? " " : "") + std::to_string(shape[i]);
    release();
    return base::Fail(text + "]");
  }
  if (err.empty())
    err = Message(api, api->GetTensorMutableData(out, reinterpret_cast<void**>(&values)));
  if (!err.empty()) {
    release();
    return base::Fail("run: " + err);
  }
  // values points into out, so the copy has to precede the release.
  std::vector<float> probs(values, values + n * static_cast<int64_t>(tags_.size()));
  release();
  return probs;
}

}  // namespace velisk::ner
