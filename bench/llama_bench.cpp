// Event-stream throughput of the chat client, and how soon each delta reaches
// the callback after the server wrote it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "llama/client.h"
#include "llama/sse.h"
#include "test_http.h"

namespace {

using namespace velisk;

// Uses the steady clock, which never runs backwards. Server and callback share this process, so
// their readings can be subtracted.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The content goes into the JSON unescaped, so it must hold no quotes, backslashes or control
// characters. The blank line at the end closes the event.
std::string Event(const std::string& content) {
  return "data: {\"choices\":[{\"delta\":{\"content\":\"" + content + "\"}}]}\n\n";
}

// 5 MB of small deltas, parsed from memory.
void BM_SSEReaderInMemory(benchmark::State& state) {
  std::string body;
  while (body.size() < 5'000'000) body += Event("tok ");
  for (auto _ : state) {
    size_t pos = 0;
    // Plays the network: it hands over at most n bytes and moves pos on. Once the body is used up
    // it returns 0, which marks the end of input.
    llama::SSEReader r([&](char* buf, size_t n) -> base::Result<size_t> {
      size_t k = std::min(n, body.size() - pos);
      std::memcpy(buf, body.data() + pos, k);
      pos += k;
      return k;
    });
    int64_t events = 0;
    while (true) {
      auto p = r.Next(base::Background());
      // Stops on an error as well as at the end of the stream.
      if (!p || !*p) break;
      ++events;
    }
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_SSEReaderInMemory)->Unit(benchmark::kMillisecond);

// The same volume over loopback HTTP through ChatStream. Each delta carries
// the time the server wrote it; the callback measures the delay.
void BM_ChatStreamLoopback(benchmark::State& state) {
  testing::TestHTTPServer server;
  // The zeros stand for a timestamp, so the event count is worked out from a typical event size.
  const int kEvents = 5'000'000 / static_cast<int>(Event("t=0000000000000000000").size());
  server.svr.Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [&](size_t, httplib::DataSink& sink) {
      // One call of the provider writes the whole stream, and each event is stamped just before
      // its own write.
      for (int i = 0; i < kEvents; ++i) {
        std::string ev = Event("t=" + std::to_string(NowNs()));
        sink.write(ev.data(), ev.size());
      }
      sink.done();
      return true;
    });
  });
  server.Start();
  auto client = llama::NewClient(server.URL());
  chat::ChatRequest req;
  req.messages = {{"user", "go"}};
  double latency_sum = 0;
  int64_t deltas = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    auto r = client->ChatStream(base::Background(), req, [&](std::string_view p) {
      // Skips the "t=" and parses the rest as nanoseconds, which requires each callback to receive
      // exactly one whole delta.
      latency_sum += static_cast<double>(NowNs() - std::stoll(std::string(p.substr(2))));
      ++deltas;
    });
    if (!r.ok()) state.SkipWithError(r.error->message().c_str());
    bytes += static_cast<int64_t>(kEvents) * static_cast<int64_t>(Event("t=0000000000000000000").size());
  }
  state.SetBytesProcessed(bytes);
  state.counters["deltas_per_s"] = benchmark::Counter(static_cast<double>(deltas), benchmark::Counter::kIsRate);
  // The sum and the count run over all iterations. Dividing by 1000 turns nanoseconds into
  // microseconds, and the test avoids dividing by zero when no delta came.
  state.counters["mean_delta_latency_us"] = deltas > 0 ? latency_sum / static_cast<double>(deltas) / 1000.0 : 0;
}
BENCHMARK(BM_ChatStreamLoopback)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
