/*
 * Runs the detection, recognition and direction models through ONNX Runtime's C API, which is
 * looked up in a shared library at run time. NewORT loads the runtime or reuses it, opens the
 * three sessions, checks that each has one input and one output, and records their names. Detect,
 * Recognize and Classify then share run, which wraps the input, runs one session and copies the
 * result out, and each checks the output shape before reading it. The runtime is shared by the
 * process, while the sessions belong to their OrtBackend and are counted in openSessions.
 */
#include "ocr/ort_backend.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include <onnxruntime_c_api.h>

#include "ocr/dict.h"

namespace velisk::ocr {
namespace {

// The process-wide runtime: library, API table, environment and the CPU
// memory description of every input tensor. Never unloaded.
struct Runtime {
  // Compared as text with the path of a later load, so two spellings of the same file count as
  // different libraries.
  std::string path;
  const OrtApi* api = nullptr;
  OrtEnv* env = nullptr;
  OrtMemoryInfo* cpu = nullptr;
};

std::mutex libraryLock;
Runtime* runtime = nullptr;  // guarded by libraryLock
// Raised in NewORT when a session is stored and lowered in Release when it is freed, so the two
// must stay paired.
std::atomic<int> openSessions{0};

// The message of a failed call, releasing its status; empty for success.
std::string Message(const OrtApi* api, OrtStatus* status) {
  if (status == nullptr) return {};
  // The text belongs to the status, so it is copied before the status is released.
  std::string text = api->GetErrorMessage(status);
  api->ReleaseStatus(status);
  return text.empty() ? "unknown onnxruntime error" : text;
}

base::Result<Runtime*> loadORT(const std::string& libPath) {
  // Held for the whole load, so of two simultaneous first calls the second waits and then finds
  // the runtime already set.
  std::lock_guard lock(libraryLock);
  if (runtime != nullptr) {
    if (runtime->path == libPath) return runtime;
    return base::Failf("onnxruntime already loaded from {}", runtime->path);
  }
  // RTLD_NOW resolves the library's symbols here, so an unresolved one fails this call and not a
  // later model run. RTLD_LOCAL keeps its symbols from satisfying libraries loaded afterwards.
  void* lib = dlopen(libPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* why = dlerror();
    return base::Fail("load onnxruntime: " + std::string(why != nullptr ? why : libPath));
  }
  using GetApiBase = const OrtApiBase* (*)();
  auto getBase = reinterpret_cast<GetApiBase>(dlsym(lib, "OrtGetApiBase"));
  const OrtApiBase* base = getBase != nullptr ? getBase() : nullptr;
  // GetApi returns null when the library does not support the API version this code was compiled
  // against.
  const OrtApi* api = base != nullptr ? base->GetApi(ORT_API_VERSION) : nullptr;
  if (api == nullptr) {
    // The version string lives in the library, so it is copied before dlclose unmaps it.
    const std::string version = base != nullptr ? base->GetVersionString() : "none";
    dlclose(lib);
    return base::Failf("load onnxruntime: {} has no API version {} (runtime {})", libPath,
                       ORT_API_VERSION, version);
  }
  auto r = std::make_unique<Runtime>();
  r->path = libPath;
  r->api = api;
  if (auto err = Message(api, api->CreateEnv(ORT_LOGGING_LEVEL_ERROR, "velisk-ocr", &r->env));
      !err.empty()) {
    dlclose(lib);
    return base::Fail("load onnxruntime: " + err);
  }
  if (auto err =
          Message(api, api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &r->cpu));
      !err.empty()) {
    // From here the environment exists too, and it must go before dlclose because ReleaseEnv is
    // code inside the library.
    api->ReleaseEnv(r->env);
    dlclose(lib);
    return base::Fail("load onnxruntime: " + err);
  }
  // Published only once all parts exist; a failed load leaves the pointer null, so a later call
  // may try again, even with another path.
  runtime = r.release();
  return runtime;
}

// One opened model with its input and output names, which run passes on each call. A null s means
// not opened or already released.
struct Session {
  OrtSession* s = nullptr;
  std::string input, output;
};

struct Tensor {
  std::vector<int64_t> shape;
  std::vector<float> data;
};

class OrtBackend : public Backend {
 public:
  explicit OrtBackend(Runtime* rt) : rt_(rt) {}
  ~OrtBackend() override { Close(); }

  Session det, rec, cls;

  // Does nothing on a null session and clears the pointer afterwards, so Close may run repeatedly,
  // as it does when NewORT closes a failed back end and the destructor follows.
  void Release(Session& session) {
    if (session.s == nullptr) return;
    rt_->api->ReleaseSession(session.s);
    session.s = nullptr;
    --openSessions;
  }

  void Close() override {
    Release(det);
    Release(rec);
    Release(cls);
  }

  base::Result<std::vector<float>> Classify(const std::vector<float>& input, int n) override {
    auto out = run(cls, input, {n, 3, 48, 192});
    if (!out) return base::FailWrap("classify", out.error());
    const auto& shape = out->shape;
    // At least two columns are needed because the score is read from column 1 of each row.
    if (shape.size() != 2 || shape[0] != n || shape[1] <= 1) {
      return base::Failf("classify: output shape {}", ShapeText(shape));
    }
    std::vector<float> scores(n);
    // With shape [2 2] the data is a0 a1 b0 b1, and the scores are the values at indices 1 and 3.
    for (int i = 0; i < n; ++i) scores[i] = out->data[static_cast<size_t>(i) * shape[1] + 1];
    return scores;
  }

  base::Result<DetectOutput> Detect(const std::vector<float>& input, int h, int w) override {
    auto out = run(det, input, {1, 3, h, w});
    if (!out) return base::FailWrap("detect", out.error());
    if (out->shape.size() != 4)
      return base::Failf("detect: output shape {}", ShapeText(out->shape));
    // The size handed back is the one the model reports, not the h and w of the input.
    return DetectOutput{std::move(out->data), static_cast<int>(out->shape[2]),
                        static_cast<int>(out->shape[3])};
  }

  base::Result<RecognizeOutput> Recognize(const std::vector<float>& input, int n, int w) override {
    auto out = run(rec, input, {n, 3, 48, w});
    if (!out) return base::FailWrap("recognize", out.error());
    const auto& shape = out->shape;
    if (shape.size() != 3 || shape[0] != n || shape[1] < 1 || shape[2] < 1) {
      return base::Failf("recognize: output shape {}", ShapeText(shape));
    }
    RecognizeOutput r;
    r.steps = static_cast<int>(shape[1]);
    // The n lines lie one after another, each with shape[1] steps, so they reduce as one table of
    // n * shape[1] rows. Labels and probabilities of line i start at i * steps.
    argmaxRows(out->data.data(), static_cast<size_t>(n) * shape[1], static_cast<size_t>(shape[2]),
               r.labels, r.probs);
    return r;
  }

 private:
  // One run of a session on a float tensor of the given shape.
  base::Result<Tensor> run(const Session& session, const std::vector<float>& data,
                           std::vector<int64_t> shape) {
    const OrtApi* api = rt_->api;
    if (session.s == nullptr) return base::Fail("model is closed");
    size_t want = 1;
    // A negative dimension counts as 0, so it cannot wrap to a huge size. For {2, 3, 48, 192} the
    // product is 55296 values; a longer input is accepted and its tail ignored.
    for (int64_t d : shape) want *= static_cast<size_t>(std::max<int64_t>(d, 0));
    if (data.size() < want) {
      return base::Failf("input of {} values for shape {}", data.size(), ShapeText(shape));
    }
    OrtValue* in = nullptr;
    OrtValue* out = nullptr;
    OrtTensorTypeAndShapeInfo* info = nullptr;
    // Captures the handles by reference, so it frees whatever has been created by the time it is
    // called. Each exit after this point must go through it once.
    auto release = [&]() {
      if (info != nullptr) api->ReleaseTensorTypeAndShapeInfo(info);
      if (out != nullptr) api->ReleaseValue(out);
      if (in != nullptr) api->ReleaseValue(in);
    };
    auto fail = [&](OrtStatus* status) {
      std::string err = Message(api, status);
      release();
      return base::Fail(err);
    };
    // The tensor borrows the caller's buffer without copying it, so data must stay alive and
    // unchanged until the value is released.
    if (OrtStatus* st = api->CreateTensorWithDataAsOrtValue(
            rt_->cpu, const_cast<float*>(data.data()), want * sizeof(float), shape.data(),
            shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &in)) {
      return fail(st);
    }
    const char* inName = session.input.c_str();
    const char* outName = session.output.c_str();
    if (OrtStatus* st = api->Run(session.s, nullptr, &inName, &in, 1, &outName, 1, &out)) {
      return fail(st);
    }
    if (out == nullptr) {
      release();
      return base::Fail("no output");
    }
    Tensor t;
    size_t dims = 0, count = 0;
    float* values = nullptr;
    if (OrtStatus* st = api->GetTensorTypeAndShape(out, &info)) return fail(st);
    if (OrtStatus* st = api->GetDimensionsCount(info, &dims)) return fail(st);
    t.shape.resize(dims);
    if (OrtStatus* st = api->GetDimensions(info, t.shape.data(), dims)) return fail(st);
    if (OrtStatus* st = api->GetTensorShapeElementCount(info, &count)) return fail(st);
    if (OrtStatus* st = api->GetTensorMutableData(out, reinterpret_cast<void**>(&values))) {
      return fail(st);
    }
    // values points into memory owned by out, so the copy has to come before release.
    t.data.assign(values, values + count);
    release();
    return t;
  }

  Runtime* rt_;
};

// The name of input or output 0 of a session.
base::Result<std::string> IOName(const OrtApi* api, OrtSession* s, bool input) {
  OrtAllocator* alloc = nullptr;
  if (auto err = Message(api, api->GetAllocatorWithDefaultOptions(&alloc)); !err.empty()) {
    return base::Fail(err);
  }
  char* name = nullptr;
  OrtStatus* st = input ? api->SessionGetInputName(s, 0, alloc, &name)
                        : api->SessionGetOutputName(s, 0, alloc, &name);
  if (auto err = Message(api, st); !err.empty()) return base::Fail(err);
  // The runtime allocated the name, so it is copied and then handed back to the same allocator.
  // Wrapping AllocatorFree in Message releases a possible status; its text is dropped.
  std::string out = name;
  Message(api, api->AllocatorFree(alloc, name));
  return out;
}

// The declared shape of a session's output 0 (-1 for dimensions not fixed).
base::Result<std::vector<int64_t>> OutputShape(const OrtApi* api, OrtSession* s) {
  OrtTypeInfo* type = nullptr;
  if (auto err = Message(api, api->SessionGetOutputTypeInfo(s, 0, &type)); !err.empty()) {
    return base::Fail(err);
  }
  const OrtTensorTypeAndShapeInfo* info = nullptr;
  std::vector<int64_t> shape;
  // info is a view into type and is not released by itself. For an output that is not a tensor it
  // stays null, and the shape comes back empty.
  std::string err = Message(api, api->CastTypeInfoToTensorInfo(type, &info));
  size_t dims = 0;
  if (err.empty() && info != nullptr) err = Message(api, api->GetDimensionsCount(info, &dims));
  if (err.empty() && info != nullptr) {
    shape.resize(dims);
    err = Message(api, api->GetDimensions(info, shape.data(), dims));
  }
  // Reached on success and failure alike, after the dimensions have been copied.
  api->ReleaseTypeInfo(type);
  if (!err.empty()) return base::Fail(err);
  return shape;
}

}  // namespace

std::string ShapeText(const std::vector<int64_t>& shape) {
  return fmt::format("[{}]", fmt::join(shape, " "));
}

void argmaxRows(const float* data, size_t rows, size_t cols, std::vector<int32_t>& labels,
                std::vector<float>& probs) {
  labels.resize(rows);
  probs.resize(rows);
  for (size_t r = 0; r < rows; ++r) {
    const float* row = data + r * cols;
    size_t best = 0;
    for (size_t c = 1; c < cols; ++c) {
      // The strict comparison keeps the lowest index on ties: 0.2, 0.4, 0.4 gives label 1.
      if (row[c] > row[best]) best = c;
    }
    labels[r] = static_cast<int32_t>(best);
    probs[r] = cols > 0 ? row[best] : 0;
  }
}

int Threads() {
  const unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown, which becomes 1; 16 processors
  // become 4.
  return static_cast<int>(std::clamp(n, 1u, 4u));
}

int OpenSessions() { return openSessions.load(); }

base::Result<std::unique_ptr<Backend>> NewORT(const std::string& libPath,
                                              const std::string& modelsDir, int threads) {
  auto rt = loadORT(libPath);
  if (!rt) return base::Fail(rt.error());
  const OrtApi* api = (*rt)->api;
  OrtSessionOptions* opts = nullptr;
  if (auto err = Message(api, api->CreateSessionOptions(&opts)); !err.empty()) {
    return base::Fail(err);
  }
  // The deleter is a plain function pointer and cannot capture api, so it goes through the global
  // runtime, which loadORT has set and which is not reset afterwards.
  std::unique_ptr<OrtSessionOptions, void (*)(OrtSessionOptions*)> keep(
      opts, [](OrtSessionOptions* o) { runtime->api->ReleaseSessionOptions(o); });
  // All three calls run before any result is checked, and Message releases each status, so none is
  // lost when an earlier one failed. A thread count below 1 becomes 1, because ONNX Runtime takes
  // 0 as leave to choose its own. With spinning off, idle workers block and do not burn processor
  // time.
  const std::string settings[] = {
      Message(api, api->SetIntraOpNumThreads(opts, std::max(1, threads))),
      Message(api, api->SetInterOpNumThreads(opts, 1)),
      Message(api, api->AddSessionConfigEntry(opts, "session.intra_op.allow_spinning", "0")),
  };
  for (const std::string& err : settings) {
    if (!err.empty()) return base::Fail(err);
  }

  auto backend = std::make_unique<OrtBackend>(*rt);
  struct Model {
    const char* name;
    Session* session;
  };
  const Model models[] = {{"det/det.onnx", &backend->det},
                          {"rec/rec.onnx", &backend->rec},
                          {"cls/cls.onnx", &backend->cls}};
  for (const Model& m : models) {
    const std::string path = modelsDir + "/" + m.name;
    OrtSession* s = nullptr;
    if (auto err = Message(api, api->CreateSession((*rt)->env, path.c_str(), opts, &s));
        !err.empty()) {
      // Releases the sessions opened so far; those not reached still hold null and are skipped.
      backend->Close();
      return base::Failf("load {}: {}", m.name, err);
    }
    ++openSessions;
    m.session->s = s;
  }
  for (const Model& m : models) {
    OrtSession* s = m.session->s;
    size_t inputs = 0, outputs = 0;
    std::string err = Message(api, api->SessionGetInputCount(s, &inputs));
    if (err.empty()) err = Message(api, api->SessionGetOutputCount(s, &outputs));
    // A count mismatch already names the model in its own message; a failed call gets the "load"
    // prefix in the other branch.
    if (err.empty() && (inputs != 1 || outputs != 1)) {
      err = fmt::format("{}: {} inputs, {} outputs, want 1 and 1", m.name, inputs, outputs);
    } else if (!err.empty()) {
      err = fmt::format("load {}: {}", m.name, err);
    }
    if (err.empty()) {
      auto in = IOName(api, s, true);
      auto out = IOName(api, s, false);
      if (in && out) {
        m.session->input = *in;
        m.session->output = *out;
      } else {
        err = fmt::format("load {}: {}", m.name, (!in ? in.error() : out.error()).message());
      }
    }
    if (!err.empty()) {
      backend->Close();
      return base::Fail(err);
    }
  }
  auto shape = OutputShape(api, backend->rec.s);
  if (!shape) {
    backend->Close();
    return base::FailWrap("load rec/rec.onnx", shape.error());
  }
  // Only a fixed class count can be compared: a dimension left open is reported as -1 and passes,
  // as does a shape without three dimensions.
  if (shape->size() == 3 && shape->back() > 0 && shape->back() != RecClasses()) {
    backend->Close();
    return base::Failf("rec/rec.onnx has {} classes, the dictionary needs {}", shape->back(),
                       RecClasses());
  }
  return std::unique_ptr<Backend>(std::move(backend));
}

}  // namespace velisk::ocr
