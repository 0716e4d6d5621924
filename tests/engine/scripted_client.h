// A chat client that answers from a script of results and records what it
// was asked, for the tests of the call logic (the HTTP road is tested
// against the llama stand-in).
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "chat/chat.h"

namespace velisk::engine {

class ScriptedClient : public chat::ChatClient {
 public:
  std::deque<chat::ChatResult> script;  // the last one repeats
  std::vector<chat::ChatRequest> requests;
  std::vector<std::string> calls;  // "chat" or "stream"

  chat::ChatResult Chat(const base::Context&, chat::ChatRequest req) override {
    return Next("chat", std::move(req), nullptr);
  }
  chat::ChatResult ChatStream(const base::Context&, chat::ChatRequest req,
                              const chat::DeltaFunc& on_delta) override {
    return Next("stream", std::move(req), &on_delta);
  }

 protected:
  chat::ChatResult Next(std::string kind, chat::ChatRequest req, const chat::DeltaFunc* delta) {
    std::lock_guard lock(mu_);
    calls.push_back(std::move(kind));
    if (req.usage_out != nullptr) req.usage_out->total_tokens = 7;
    requests.push_back(std::move(req));
    chat::ChatResult r = script.empty() ? chat::ChatResult::Done("{}") : script.front();
    if (script.size() > 1) script.pop_front();
    if (delta != nullptr && *delta) (*delta)(r.content);
    return r;
  }
  std::mutex mu_;
};

// The same with the split stream of reasoning and answer.
class SplitScriptedClient : public ScriptedClient, public chat::SplitStreamer {
 public:
  chat::ChatResult ChatStreamSplit(const base::Context&, chat::ChatRequest req,
                                   const chat::DeltaFunc& on_content,
                                   const chat::DeltaFunc& on_reasoning) override {
    if (on_reasoning) on_reasoning("thinking");
    return Next("split", std::move(req), &on_content);
  }
};

}  // namespace velisk::engine
