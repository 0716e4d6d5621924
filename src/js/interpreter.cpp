// The interpreter on SpiderMonkey. Everything that touches a JSContext runs
// on the interpreter's worker thread; only Interrupt() crosses threads, and
// JS_RequestInterruptCallback is the one engine call that may.
#include "js/interpreter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <js/BuildId.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/GCAPI.h>
#include <js/Initialization.h>
#include <js/JSON.h>
#include <js/SourceText.h>
#include <js/experimental/JSStencil.h>
#include <jsapi.h>

#include "base/utf8.h"

namespace velisk::js {

const base::Error ErrInterrupted = base::Error::Fixed("script interrupted");
const base::Error ErrOutOfMemory = base::Error::Fixed("script out of memory");
const base::Error ErrTimeLimit = base::Error::Fixed("script ran past its time limit");

namespace {

constexpr size_t kStackQuota = size_t{4} << 20;  // the worker gets 8 MB
constexpr uint32_t kMallocThresholdBaseMB = 38;  // the engine's default
constexpr auto kMeasureEvery = std::chrono::milliseconds(10);
constexpr size_t kWorkerStack = size_t{8} << 20;

// Engine start-up and the first context must not race with each other.
std::mutex& EngineMutex() {
  static std::mutex mu;
  return mu;
}

std::atomic<int> live_contexts{0};

// The engine must be shut down before its own static objects are destroyed
// at exit, and only when no context is left.
void ShutDownEngine() {
  if (live_contexts.load() == 0) JS_ShutDown();
}

// Compiled scripts are only exchanged inside one process.
bool BuildId(JS::BuildIdCharVector* out) {
  static const char kId[] = "velisk-mozjs-102";
  return out->append(kId, sizeof kId - 1);
}

bool EngineReady() {
  static const bool ok = [] {
    if (!JS_Init()) return false;
    JS::SetProcessBuildIdOp(BuildId);
    std::atexit(ShutDownEngine);
    return true;
  }();
  return ok;
}

constexpr auto kWorkerSpin = std::chrono::microseconds(50);
constexpr auto kCallerSpin = std::chrono::microseconds(30);

template <class F>
void SpinUntil(F ready, std::chrono::microseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= end) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
}

const JSClass kGlobalClass = {"global", JSCLASS_GLOBAL_FLAGS, &JS::DefaultGlobalClassOps, nullptr, nullptr, nullptr};

}  // namespace

// The compiled form of a script, encoded once so that every interpreter (each
// with its own runtime) can decode it without parsing the source again.
struct CompiledScript::Cache {
  std::mutex mu;
  bool ready = false;
  JS::TranscodeBuffer bytes;
};

CompiledScript::CompiledScript(std::string_view name, std::string_view source)
    : name_(name), source_(source), cache_(std::make_unique<Cache>()) {}
CompiledScript::~CompiledScript() = default;

bool CompiledScript::Compiled() const {
  std::lock_guard lock(cache_->mu);
  return cache_->ready;
}

struct Interpreter::Impl {
  Options options;
  JSContext* cx = nullptr;
  std::thread::id worker_id;
  pthread_t worker{};
  bool started = false;

  std::mutex mu;  // guards the queue, quit and cx for Interrupt()
  std::condition_variable cv;
  struct Job {
    const std::function<void(Scope&)>* task;
    std::optional<base::Error>* stopped;
    std::atomic<bool> done{false};
  };
  std::deque<Job*> queue;
  std::atomic<size_t> pending{0};  // queue.size(), readable without mu
  bool quit = false;
  std::condition_variable done_cv;

  std::atomic<bool> interrupted{false};
  std::optional<base::Error> cause;  // under mu
  // Set when the running task went over the memory cap; stops the script
  // like an interrupt but only for that task.
  std::atomic<bool> over_cap{false};
  // The running task's end by the time limit (steady clock, nanoseconds;
  // 0: none), and whether it has passed: stops the script like over_cap.
  std::atomic<int64_t> deadline{0};
  std::atomic<bool> over_time{false};
  // Set during a task (after each collection, and every 10 ms by the
  // memory watch): the next interrupt check measures the runtime against
  // the cap.
  std::atomic<bool> measure{false};
  // Set by the memory watch when the process has grown by a quarter of the
  // cap: the measurement first collects everything, the young generation
  // included, whose buffers the engine counts only once they are promoted.
  std::atomic<bool> collect{false};
  std::atomic<bool> in_task{false};
  // The engine's own account of this runtime's memory ("gcBytes",
  // "mallocBytes"), read through its getters.
  std::optional<JS::PersistentRootedObject> memory_info;

  Scope::Impl* current = nullptr;  // the running task's scope (worker only)
  std::optional<JS::PersistentRootedObject> global;
  std::vector<std::unique_ptr<JS::PersistentRootedValue>> kept;

  base::Status Setup();
  void Loop();
  void Teardown();

  base::Error Cause() {
    std::lock_guard lock(mu);
    return cause ? *cause : ErrInterrupted;
  }
};

struct Scope::Impl {
  JSContext* cx;
  Interpreter::Impl* vm;
  std::deque<JS::PersistentRootedValue> values;

  Impl(JSContext* c, Interpreter::Impl* v) : cx(c), vm(v) { values.emplace_back(cx); }

  JS::HandleValue At(Value v) { return values.at(v.slot_); }
  Value Add(JS::HandleValue v) {
    values.emplace_back(cx, v);
    return Value(static_cast<uint32_t>(values.size() - 1));
  }

  // The pending failure of the last engine call as an error.
  base::Error TakeError() {
    if (vm->interrupted.load()) {
      JS_ClearPendingException(cx);
      return vm->Cause();
    }
    if (vm->over_time.load()) {
      JS_ClearPendingException(cx);
      return ErrTimeLimit;
    }
    if (vm->over_cap.exchange(false) || JS_IsThrowingOutOfMemory(cx)) {
      JS_ClearPendingException(cx);
      return ErrOutOfMemory;
    }
    if (!JS_IsExceptionPending(cx)) return base::Error("script terminated");
    JS::RootedValue exc(cx);
    if (!JS_GetPendingException(cx, &exc)) return base::Error("uncaught exception");
    JS_ClearPendingException(cx);
    JS::RootedString str(cx, JS::ToString(cx, exc));
    if (!str) {
      JS_ClearPendingException(cx);
      return base::Error("uncaught exception");
    }
    JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, str);
    if (!chars) {
      JS_ClearPendingException(cx);
      return base::Error("uncaught exception");
    }
    return base::Error(chars.get());
  }

  std::optional<base::Error> Stopped() {
    if (vm->interrupted.load()) return vm->Cause();
    if (vm->over_time.load()) return ErrTimeLimit;
    return std::nullopt;
  }
};

namespace {

// Bytes this runtime holds: its garbage-collected heap and the malloc memory
// its cells own (array elements, string characters, buffers), both as the
// engine counts them. Memory of other threads and runtimes never counts.
size_t RuntimeBytes(JSContext* cx, JS::HandleObject info) {
  size_t bytes = JS_GetGCParameter(cx, JSGC_BYTES);
  JS::RootedValue v(cx);
  if (JS_GetProperty(cx, info, "mallocBytes", &v) && v.isNumber() && v.toNumber() > 0) {
    bytes += static_cast<size_t>(v.toNumber());
  }
  JS_ClearPendingException(cx);
  return bytes;
}

int64_t SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool OnInterrupt(JSContext* cx) {
  auto* vm = static_cast<Interpreter::Impl*>(JS_GetContextPrivate(cx));
  if (vm->interrupted.load() || vm->over_cap.load() || vm->over_time.load()) return false;
  if (const int64_t end = vm->deadline.load();
      end != 0 && vm->in_task.load() && SteadyNow() >= end) {
    vm->over_time.store(true);
    return false;
  }
  if (vm->in_task.load() && vm->memory_info && vm->measure.exchange(false)) {
    size_t cap = vm->options.memory_limit;
    JS::RootedObject info(cx, vm->memory_info->get());
    // A collected heap near its hard limit would only thrash.
    auto over = [&] {
      return JS_GetGCParameter(cx, JSGC_BYTES) > cap / 10 * 9 || RuntimeBytes(cx, info) > cap;
    };
    bool collected = vm->collect.exchange(false);
    if (collected) JS_GC(cx);
    // What is over the cap may be garbage: only what a full collection
    // leaves counts.
    if (over() && (collected || (JS_GC(cx), over()))) {
      vm->over_cap.store(true);
      return false;
    }
  }
  return true;
}

void RequestMeasure(Interpreter::Impl* vm, JSContext* cx) {
  vm->measure.store(true);
  JS_RequestInterruptCallback(cx);
}

// After each collection of a task the next interrupt check measures (the
// memory getters cannot run during a collection).
void OnGC(JSContext* cx, JSGCStatus status, JS::GCReason, void* data) {
  auto* vm = static_cast<Interpreter::Impl*>(data);
  if (status == JSGC_END && vm->in_task.load()) RequestMeasure(vm, cx);
}

// Resident bytes of the process (0 when unreadable): a cheap hint that
// some runtime may have grown where the engine does not count yet, never a
// verdict.
size_t ProcessResidentBytes() {
  int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[128];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  if (n <= 0) return 0;
  buf[n] = '\0';
  unsigned long size = 0, resident = 0;
  if (std::sscanf(buf, "%lu %lu", &size, &resident) != 2) return 0;
  return static_cast<size_t>(resident) * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Every 10 ms while any task runs, asks each interpreter in a task to
// measure itself, and so to check its time limit: collections alone come too rarely while one array or
// buffer grows. When the process has grown by a quarter of an
// interpreter's cap since its last measurement, that measurement first
// collects everything, so that young arrays count too. One thread serves
// every interpreter of the process.
class MemoryWatch {
 public:
  static MemoryWatch& Get() {
    static MemoryWatch watch;
    return watch;
  }
  ~MemoryWatch() {
    {
      std::lock_guard lock(mu_);
      quit_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // From the worker thread, after its context exists / before it goes.
  void Add(Interpreter::Impl* vm, JSContext* cx) {
    std::lock_guard lock(mu_);
    vms_.push_back({vm, cx, ProcessResidentBytes()});
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  void Remove(Interpreter::Impl* vm) {
    std::lock_guard lock(mu_);
    std::erase_if(vms_, [&](const Entry& e) { return e.vm == vm; });
  }
  // Cheap: only the first task after an idle spell wakes the watch.
  void TaskStarted() {
    if (tasks_.fetch_add(1) == 0 && idle_.load()) {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    }
  }
  void TaskEnded() { tasks_.fetch_sub(1); }

 private:
  struct Entry {
    Interpreter::Impl* vm;
    JSContext* cx;
    size_t process_bytes = 0;  // at the last full measurement
  };
  void Run() {
    std::unique_lock lock(mu_);
    while (!quit_) {
      idle_.store(true);
      cv_.wait(lock, [&] { return quit_ || tasks_.load() > 0; });
      idle_.store(false);
      size_t now = ProcessResidentBytes();
      for (Entry& e : vms_) {
        if (!e.vm->in_task.load()) continue;
        e.process_bytes = std::min(e.process_bytes, now);
        if (now - e.process_bytes > e.vm->options.memory_limit / 4) {
          e.process_bytes = now;
          e.vm->collect.store(true);
        }
        RequestMeasure(e.vm, e.cx);
      }
      cv_.wait_for(lock, kMeasureEvery, [&] { return quit_; });
    }
  }

  std::mutex mu_;  // guards vms_, quit_ and thread_
  std::condition_variable cv_;
  std::vector<Entry> vms_;
  std::atomic<int> tasks_{0};
  std::atomic<bool> idle_{false};  // waiting for a task to start
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace

base::Status Interpreter::Impl::Setup() {
  {
    std::lock_guard engine(EngineMutex());
    if (!EngineReady()) return base::Fail("start script engine");
    uint32_t cap = options.memory_limit > 0xffffffffu ? 0xffffffffu
                                                      : static_cast<uint32_t>(options.memory_limit);
    JSContext* c = JS_NewContext(cap);
    if (c == nullptr) return base::Fail("create script context");
    live_contexts.fetch_add(1);
    JS_SetContextPrivate(c, this);
    JS_SetNativeStackQuota(c, kStackQuota);
    JS_SetGCParameter(c, JSGC_MAX_BYTES, cap);
    JS_SetGCParameter(c, JSGC_MIN_LAST_DITCH_GC_PERIOD, 0);
    // Collections (and so measurements) at least every eighth of the cap of
    // malloc growth; the engine's default for larger caps.
    JS_SetGCParameter(c, JSGC_MALLOC_THRESHOLD_BASE,
                      std::clamp<uint32_t>(cap >> 23, 1, kMallocThresholdBaseMB));
    if (!JS::InitSelfHostedCode(c)) {
      JS_DestroyContext(c);
      live_contexts.fetch_sub(1);
      return base::Fail("initialise script context");
    }
    JS_AddInterruptCallback(c, OnInterrupt);
    JS_SetGCCallback(c, OnGC, this);
    std::lock_guard lock(mu);
    cx = c;
  }
  JS::RealmOptions realm;
  JS::RootedObject g(cx, JS_NewGlobalObject(cx, &kGlobalClass, nullptr, JS::FireOnNewGlobalHook, realm));
  if (!g) return base::Fail("create script global");
  global.emplace(cx, g);
  JS::EnterRealm(cx, g);
  if (!JS::InitRealmStandardClasses(cx)) return base::Fail("initialise script globals");
  JS::RootedObject info(cx, ::js::gc::NewMemoryInfoObject(cx));
  if (!info) return base::Fail("read script memory counters");
  memory_info.emplace(cx, info);
  MemoryWatch::Get().Add(this, cx);
  return base::Ok();
}

void Interpreter::Impl::Loop() {
  for (;;) {
    Job* job = nullptr;
    // Calls often come in bursts: wait a moment before sleeping.
    SpinUntil([&] { return pending.load(std::memory_order_acquire) > 0; }, kWorkerSpin);
    {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return quit || !queue.empty(); });
      if (queue.empty()) return;
      job = queue.front();
      queue.pop_front();
      pending.store(queue.size(), std::memory_order_release);
    }
    if (interrupted.load()) {
      *job->stopped = Cause();
    } else {
      Scope::Impl scope(cx, this);
      current = &scope;
      over_cap.store(false);
      over_time.store(false);
      deadline.store(options.time_limit.count() > 0 ? SteadyNow() + options.time_limit.count() : 0);
      measure.store(false);
      collect.store(false);
      in_task.store(true);
      MemoryWatch::Get().TaskStarted();
      Scope s(&scope);
      (*job->task)(s);
      MemoryWatch::Get().TaskEnded();
      in_task.store(false);
      current = nullptr;
    }
    std::lock_guard lock(mu);
    job->done.store(true, std::memory_order_release);
    done_cv.notify_all();
  }
}

void Interpreter::Impl::Teardown() {
  if (cx == nullptr) return;
  MemoryWatch::Get().Remove(this);
  kept.clear();
  memory_info.reset();
  if (global) {
    JS::LeaveRealm(cx, nullptr);
    global.reset();
  }
  std::lock_guard engine(EngineMutex());
  JSContext* c = nullptr;
  {
    std::lock_guard lock(mu);
    c = cx;
    cx = nullptr;
  }
  JS_DestroyContext(c);
  live_contexts.fetch_sub(1);
}

namespace {

struct StartArgs {
  Interpreter::Impl* vm;
  std::mutex mu;
  std::condition_variable cv;
  bool ready = false;
  base::Status status;
};

void* WorkerMain(void* arg) {
  auto* start = static_cast<StartArgs*>(arg);
  Interpreter::Impl* vm = start->vm;
  vm->worker_id = std::this_thread::get_id();
  base::Status st = vm->Setup();
  bool ok = st.has_value();
  {
    std::lock_guard lock(start->mu);
    start->status = std::move(st);
    start->ready = true;
    start->cv.notify_all();
  }
  if (ok) vm->Loop();
  vm->Teardown();
  return nullptr;
}

}  // namespace

base::Result<std::unique_ptr<Interpreter>> Interpreter::New(const Options& options) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  StartArgs start;
  start.vm = impl.get();
  // pthread directly: the engine wants a known stack size for its quota.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kWorkerStack);
  int rc = pthread_create(&impl->worker, &attr, WorkerMain, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) return base::Fail("start script thread");
  impl->started = true;
  {
    std::unique_lock lock(start.mu);
    start.cv.wait(lock, [&] { return start.ready; });
  }
  if (!start.status) {
    pthread_join(impl->worker, nullptr);
    impl->started = false;
    return base::FailWrap("new interpreter", start.status.error());
  }
  return std::unique_ptr<Interpreter>(new Interpreter(std::move(impl)));
}

Interpreter::Interpreter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Interpreter::~Interpreter() {
  if (!impl_ || !impl_->started) return;
  {
    std::lock_guard lock(impl_->mu);
    impl_->quit = true;
    impl_->cv.notify_all();
  }
  pthread_join(impl_->worker, nullptr);
}

void Interpreter::RunTask(const std::function<void(Scope&)>& task, std::optional<base::Error>* stopped) {
  if (std::this_thread::get_id() == impl_->worker_id) {
    if (impl_->interrupted.load()) {
      *stopped = impl_->Cause();
      return;
    }
    Scope s(impl_->current);
    task(s);
    return;
  }
  Impl::Job job{&task, stopped};
  {
    std::lock_guard lock(impl_->mu);
    impl_->queue.push_back(&job);
    impl_->pending.store(impl_->queue.size(), std::memory_order_release);
    impl_->cv.notify_all();
  }
  // Short tasks finish before a sleeping thread would even wake up.
  SpinUntil([&] { return job.done.load(std::memory_order_acquire); }, kCallerSpin);
  std::unique_lock lock(impl_->mu);
  impl_->done_cv.wait(lock, [&] { return job.done.load(std::memory_order_acquire); });
}

void Interpreter::Interrupt(base::Error cause) {
  std::lock_guard lock(impl_->mu);
  if (impl_->interrupted.load()) return;
  impl_->cause = std::move(cause);
  impl_->interrupted.store(true);
  if (impl_->cx != nullptr) JS_RequestInterruptCallback(impl_->cx);
}

std::optional<base::Error> Interpreter::Interrupted() const {
  std::lock_guard lock(impl_->mu);
  return impl_->cause;
}

// ---- Scope ----

base::Result<Value> Scope::Eval(std::string_view source, std::string_view filename) {
  if (auto e = impl_->Stopped()) return base::Fail(*e);
  JSContext* cx = impl_->cx;
  std::string file(filename);
  JS::CompileOptions opts(cx);
  opts.setFileAndLine(file.c_str(), 1);
  JS::SourceText<mozilla::Utf8Unit> src;
  if (!src.init(cx, source.data(), source.size(), JS::SourceOwnership::Borrowed)) {
    return base::Fail(impl_->TakeError());
  }
  JS::RootedValue rval(cx);
  if (!JS::Evaluate(cx, opts, src, &rval)) return base::Fail(impl_->TakeError());
  return impl_->Add(rval);
}

base::Result<Value> Scope::Run(CompiledScript& script) {
  if (auto e = impl_->Stopped()) return base::Fail(*e);
  JSContext* cx = impl_->cx;
  std::string file(script.name());
  JS::CompileOptions opts(cx);
  opts.setFileAndLine(file.c_str(), 1);
  CompiledScript::Cache& cache = *script.cache_;
  RefPtr<JS::Stencil> stencil;
  {
    std::lock_guard lock(cache.mu);
    if (cache.ready) {
      JS::DecodeOptions dopts(opts);
      JS::TranscodeRange range(cache.bytes.begin(), cache.bytes.length());
      JS::Stencil* out = nullptr;
      if (JS::DecodeStencil(cx, dopts, range, &out) != JS::TranscodeResult::Ok || out == nullptr) {
        if (JS_IsExceptionPending(cx)) return base::Fail(impl_->TakeError());
        return base::Fail("decode compiled script");
      }
      stencil = already_AddRefed<JS::Stencil>(out);
    } else {
      JS::SourceText<mozilla::Utf8Unit> src;
      if (!src.init(cx, script.source().data(), script.source().size(), JS::SourceOwnership::Borrowed)) {
        return base::Fail(impl_->TakeError());
      }
      stencil = JS::CompileGlobalScriptToStencil(cx, opts, src);
      if (!stencil) return base::Fail(impl_->TakeError());
      JS::TranscodeBuffer bytes;
      if (JS::EncodeStencil(cx, stencil.get(), bytes) == JS::TranscodeResult::Ok) {
        cache.bytes = std::move(bytes);
        cache.ready = true;
      } else {
        JS_ClearPendingException(cx);  // still runs, just compiled again next time
      }
    }
  }
  JS::InstantiateOptions iopts(opts);
  JS::RootedScript compiled(cx, JS::InstantiateGlobalStencil(cx, iopts, stencil.get()));
  if (!compiled) return base::Fail(impl_->TakeError());
  JS::RootedValue rval(cx);
  if (!JS_ExecuteScript(cx, compiled, &rval)) return base::Fail(impl_->TakeError());
  return impl_->Add(rval);
}

Value Scope::Global() {
  JS::RootedValue v(impl_->cx, JS::ObjectValue(*impl_->vm->global->get()));
  return impl_->Add(v);
}

base::Result<Value> Scope::Get(Value object, std::string_view name) {
  JSContext* cx = impl_->cx;
  JS::HandleValue obj = impl_->At(object);
  if (!obj.isObject()) return base::Failf("read {}: not an object", name);
  JS::RootedObject o(cx, &obj.toObject());
  std::string key(name);
  JS::RootedValue out(cx);
  if (!JS_GetProperty(cx, o, key.c_str(), &out)) return base::Fail(impl_->TakeError());
  return impl_->Add(out);
}

base::Status Scope::Set(Value object, std::string_view name, Value v) {
  JSContext* cx = impl_->cx;
  JS::HandleValue obj = impl_->At(object);
  if (!obj.isObject()) return base::Failf("write {}: not an object", name);
  JS::RootedObject o(cx, &obj.toObject());
  std::string key(name);
  if (!JS_SetProperty(cx, o, key.c_str(), impl_->At(v))) return base::Fail(impl_->TakeError());
  return base::Ok();
}

Value Scope::Null() {
  JS::RootedValue v(impl_->cx, JS::NullValue());
  return impl_->Add(v);
}

Value Scope::Bool(bool b) {
  JS::RootedValue v(impl_->cx, JS::BooleanValue(b));
  return impl_->Add(v);
}

Value Scope::Number(double d) {
  JS::RootedValue v(impl_->cx, JS::NumberValue(d));
  return impl_->Add(v);
}

Value Scope::String(std::string_view utf8) {
  JSContext* cx = impl_->cx;
  std::string valid;
  if (!base::utf8::Valid(utf8)) {
    valid = base::utf8::ToValid(utf8);
    utf8 = valid;
  }
  JS::RootedString s(cx, JS_NewStringCopyUTF8N(cx, JS::UTF8Chars(utf8.data(), utf8.size())));
  if (!s) {
    JS_ClearPendingException(cx);
    return Undefined();
  }
  JS::RootedValue v(cx, JS::StringValue(s));
  return impl_->Add(v);
}

base::Result<Value> Scope::ParseJson(std::string_view json) {
  JSContext* cx = impl_->cx;
  Value text = String(json);
  JS::HandleValue tv = impl_->At(text);
  if (!tv.isString()) return base::Fail(impl_->TakeError());
  JS::RootedString s(cx, tv.toString());
  JS::RootedValue out(cx);
  if (!JS_ParseJSON(cx, s, &out)) return base::Fail(impl_->TakeError());
  return impl_->Add(out);
}

Value Scope::NewObject() {
  JSContext* cx = impl_->cx;
  JS::RootedObject o(cx, JS_NewPlainObject(cx));
  if (!o) {
    JS_ClearPendingException(cx);
    return Undefined();
  }
  JS::RootedValue v(cx, JS::ObjectValue(*o));
  return impl_->Add(v);
}

base::Result<Value> Scope::Call(Value fn, std::span<const Value> args) {
  if (auto e = impl_->Stopped()) return base::Fail(*e);
  JSContext* cx = impl_->cx;
  JS::RootedValueVector argv(cx);
  for (const Value& a : args) {
    if (!argv.append(impl_->At(a))) return base::Fail(impl_->TakeError());
  }
  JS::RootedValue f(cx, impl_->At(fn));
  JS::RootedValue out(cx);
  if (!JS::Call(cx, JS::UndefinedHandleValue, f, JS::HandleValueArray(argv), &out)) return base::Fail(impl_->TakeError());
  return impl_->Add(out);
}

bool Scope::IsUndefined(Value v) { return impl_->At(v).isUndefined(); }
bool Scope::IsNull(Value v) { return impl_->At(v).isNull(); }
bool Scope::IsString(Value v) { return impl_->At(v).isString(); }

bool Scope::IsFunction(Value v) {
  JS::HandleValue h = impl_->At(v);
  return h.isObject() && JS::IsCallable(&h.toObject());
}

base::Result<std::string> Scope::ToString(Value v) {
  JSContext* cx = impl_->cx;
  JS::RootedString s(cx, JS::ToString(cx, impl_->At(v)));
  if (!s) return base::Fail(impl_->TakeError());
  JS::UniqueChars chars = JS_EncodeStringToUTF8(cx, s);
  if (!chars) return base::Fail(impl_->TakeError());
  return std::string(chars.get());
}

bool Scope::ToBool(Value v) { return JS::ToBoolean(impl_->At(v)); }

base::Result<double> Scope::ToNumber(Value v) {
  double d = 0;
  if (!JS::ToNumber(impl_->cx, impl_->At(v), &d)) return base::Fail(impl_->TakeError());
  return d;
}

base::Result<std::string> Scope::ToJson(Value v) {
  JSContext* cx = impl_->cx;
  JS::RootedValue val(cx, impl_->At(v));
  std::string out;
  auto write = [](const char16_t* buf, uint32_t len, void* data) -> bool {
    auto* o = static_cast<std::string*>(data);
    for (uint32_t i = 0; i < len; ++i) {
      char32_t c = buf[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < len && buf[i + 1] >= 0xDC00 && buf[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (buf[i + 1] - 0xDC00);
        ++i;
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;
      }
      base::utf8::Append(*o, c);
    }
    return true;
  };
  if (!JS_Stringify(cx, &val, nullptr, JS::NullHandleValue, write, &out)) {
    return base::Fail(impl_->TakeError());
  }
  if (out.empty()) return std::string("undefined");
  return out;
}

Persistent Scope::Keep(Value v) {
  auto& kept = impl_->vm->kept;
  kept.push_back(std::make_unique<JS::PersistentRootedValue>(impl_->cx, impl_->At(v)));
  return Persistent(static_cast<uint32_t>(kept.size()));
}

Value Scope::Restore(Persistent p) {
  auto& kept = impl_->vm->kept;
  if (p.id_ == 0 || p.id_ > kept.size()) return Undefined();
  return impl_->Add(*kept[p.id_ - 1]);
}

size_t Scope::HeapBytes() { return JS_GetGCParameter(impl_->cx, JSGC_BYTES); }

void Scope::CollectGarbage() { JS_GC(impl_->cx); }

}  // namespace velisk::js
