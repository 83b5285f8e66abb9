// The tool server on loopback: a REST tool call against its floor, the tool server's own HTTP
// server class with the same connection handling answering the same JSON from a trivial route in
// the same run, 32 event-stream agents posting calls and reading the replies, a burst of
// posts from many posters at once (with the process's peak thread count), the tool list, and
// stopping with 50 streams open.
#include "common/bench_util.h"
#include "json/write.h"
#include "mcp/http_connection.h"
#include "mcp/lifecycle.h"
#include "mcp/rpc.h"
#include "prefs/prefs.h"
#include "runtime/async_runtime.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using qv::bench::free_loopback_port;
using qv::bench::percentile;
using qv::bench::print_figure;
using qv::bench::print_ratio;

constexpr const char* kToken = "bench-token-0123456789";
const int kRestCalls = qv::bench::full_or_quick(3000, 100);
const int kStreamClients = qv::bench::full_or_quick(32, 4);
const int kCallsPerClient = qv::bench::full_or_quick(200, 10);
constexpr int kStopStreams = 50;
const int kBurstPosts = qv::bench::full_or_quick(2000, 200);
constexpr int kBurstPosters = 40;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One keep-alive client timing `calls` POSTs of the same body; the per-call milliseconds.
std::vector<double> time_posts(uint16_t port, const std::string& path, const httplib::Headers& headers, int calls,
                               std::string* last_body = nullptr) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  std::vector<double> latencies;
  latencies.reserve(static_cast<size_t>(calls));
  for (int i = 0; i < calls; ++i) {
    const auto start = Clock::now();
    auto answer = client.Post(path.c_str(), headers, "{}", "application/json");
    latencies.push_back(ms_since(start));
    if (!answer || answer->status != 200) {
      std::printf("bench_tool_server: POST %s failed\n", path.c_str());
      std::exit(1);
    }
    if (last_body) *last_body = answer->body;
  }
  return latencies;
}

// A raw event-stream connection: the endpoint address, then one reply event at a time.
class StreamClient {
 public:
  explicit StreamClient(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::exit(1);
    // The Host a client names carries the port: the server refuses any other as a rebinding page's.
    const std::string request = fmt::format("GET /sse?token={} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", kToken, port);
    (void)::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
    const std::string head = read_until("sessionId=");
    const std::string rest = read_until("\n");
    if (head.empty() || rest.empty()) {
      std::printf("bench_tool_server: an event stream ended without its endpoint event: %s\n", pending_.c_str());
      std::exit(1);
    }
    client_id_ = rest.substr(0, rest.size() - 1);
  }
  ~StreamClient() { ::close(fd_); }
  const std::string& client_id() const { return client_id_; }

  // The next `data:` line of the stream, or empty when none comes within the time.
  std::string next_data(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const std::string chunk = read_until("data: ", timeout);
    if (chunk.empty()) return {};
    return read_until("\n", timeout);
  }

 private:
  std::string read_until(const std::string& marker, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = Clock::now() + timeout;
    size_t at;
    while ((at = pending_.find(marker)) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd entry{fd_, POLLIN, 0};
      if (left <= 0 || ::poll(&entry, 1, static_cast<int>(left)) <= 0) return {};
      char buffer[16384];
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return {};
      pending_.append(buffer, static_cast<size_t>(got));
    }
    std::string out = pending_.substr(0, at + marker.size());
    pending_.erase(0, at + marker.size());
    return out;
  }

  int fd_ = -1;
  std::string client_id_;
  std::string pending_;
};

void rest_against_bare_handler(uint16_t port) {
  const httplib::Headers auth = {{"Authorization", std::string("Bearer ") + kToken}};
  std::string body;
  time_posts(port, "/tools/get_context", auth, 200, &body);  // warm-up, and the JSON the reference answers

  // The same server class, connection handling and keep-alive as the tool server's, without its
  // token check, routing table, dispatcher or JSON: what any answer over this connection costs.
  qv::mcp::server::ToolHttpServer bare(16, std::chrono::seconds(10), std::chrono::seconds(10));
  bare.set_keep_alive_max_count(1000);
  bare.set_tcp_nodelay(true);
  bare.Post("/tools/get_context", [&body](const httplib::Request&, httplib::Response& response) {
    response.set_content(body, "application/json");
  });
  const uint16_t bare_port = free_loopback_port();
  if (!bare.bind_loopback(bare_port)) {
    std::printf("bench_tool_server: the floor's server cannot listen\n");
    std::exit(1);
  }
  std::thread serving([&bare] { bare.listen_after_bind(); });
  time_posts(bare_port, "/tools/get_context", auth, 200);

  // Interleaved rounds, so that load on the shared machine hits both sides alike.
  std::vector<double> ours, reference;
  for (int round = 0; round < 6; ++round) {
    const auto a = time_posts(port, "/tools/get_context", auth, kRestCalls / 6);
    const auto b = time_posts(bare_port, "/tools/get_context", auth, kRestCalls / 6);
    ours.insert(ours.end(), a.begin(), a.end());
    reference.insert(reference.end(), b.begin(), b.end());
  }
  bare.stop();
  serving.join();
  print_figure("rest_call_p50_ms", percentile(ours, 50));
  print_figure("rest_call_p99_ms", percentile(ours, 99));
  print_figure("bare_handler_p50_ms", percentile(reference, 50));
  print_figure("bare_handler_p99_ms", percentile(reference, 99));
  print_ratio("rest_call", percentile(ours, 50), percentile(reference, 50), 1.2);
  print_ratio("rest_call_p99", percentile(ours, 99), percentile(reference, 99), 1.2);
}

void event_stream_agents(uint16_t port) {
  std::vector<std::vector<double>> latencies(kStreamClients);
  std::atomic<int> lost{0};
  std::vector<std::thread> agents;
  agents.reserve(kStreamClients);
  for (int c = 0; c < kStreamClients; ++c) {
    agents.emplace_back([&, c] {
      StreamClient stream(port);
      httplib::Client poster("127.0.0.1", port);
      poster.set_keep_alive(true);
      poster.set_tcp_nodelay(true);
      const httplib::Headers auth = {{"Authorization", std::string("Bearer ") + kToken}};
      const std::string path = "/message?sessionId=" + stream.client_id();
      for (int i = 0; i < kCallsPerClient; ++i) {
        const std::string body = fmt::format(
            R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"get_context","arguments":{{}}}}}})",
            i);
        const auto start = Clock::now();
        auto answer = poster.Post(path.c_str(), auth, body, "application/json");
        if (!answer || answer->status != 202) {
          ++lost;
          continue;
        }
        const std::string reply = stream.next_data();
        if (reply.rfind(fmt::format("{{\"id\":{},", i), 0) != 0) {
          ++lost;
          continue;
        }
        latencies[static_cast<size_t>(c)].push_back(ms_since(start));
      }
    });
  }
  for (auto& agent : agents) agent.join();
  std::vector<double> all;
  for (const auto& one : latencies) all.insert(all.end(), one.begin(), one.end());
  print_figure("sse_post_to_event_p50_ms", percentile(all, 50));
  print_figure("sse_post_to_event_p99_ms", percentile(all, 99));
  print_figure("sse_replies_lost", lost.load());
}

// The process's thread count now, from /proc.
int thread_count() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return 0;
}

// kBurstPosts tool calls posted at once by kBurstPosters keep-alive posters over one stream that
// is read meanwhile: how many were queued (202) or refused for a full queue (503), the replies
// that came back, and the most threads the process had meanwhile.
void burst_of_posts(uint16_t port) {
  StreamClient stream(port);
  std::atomic<bool> sampling{true};
  std::atomic<int> peak{thread_count()};
  std::thread sampler([&] {
    while (sampling) {
      peak = std::max(peak.load(), thread_count());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::atomic<int> queued{0}, refused{0}, failed{0};
  std::atomic<bool> posting{true};
  int replies = 0;
  // The agent reads its stream while it posts, as a client does.
  std::thread reader([&] {
    while (posting || replies < queued) {
      if (stream.next_data(std::chrono::seconds(2)).empty() && !posting) break;
      ++replies;
    }
  });
  std::vector<std::thread> posters;
  posters.reserve(kBurstPosters);
  const auto start = Clock::now();
  for (int p = 0; p < kBurstPosters; ++p) {
    posters.emplace_back([&, p] {
      httplib::Client poster("127.0.0.1", port);
      poster.set_keep_alive(true);
      poster.set_tcp_nodelay(true);
      const httplib::Headers auth = {{"Authorization", std::string("Bearer ") + kToken}};
      const std::string path = "/message?sessionId=" + stream.client_id();
      for (int i = p; i < kBurstPosts; i += kBurstPosters) {
        const std::string body = fmt::format(
            R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"get_context","arguments":{{}}}}}})",
            i);
        auto answer = poster.Post(path.c_str(), auth, body, "application/json");
        if (answer && answer->status == 202) {
          ++queued;
        } else if (answer && answer->status == 503) {
          ++refused;
        } else {
          ++failed;
        }
      }
    });
  }
  for (auto& poster : posters) poster.join();
  const double posting_ms = ms_since(start);
  posting = false;
  reader.join();
  sampling = false;
  sampler.join();
  print_figure("burst_posts", kBurstPosts);
  print_figure("burst_posts_queued", queued.load());
  print_figure("burst_posts_refused_503", refused.load());
  print_figure("burst_posts_failed", failed.load());
  print_figure("burst_replies_received", replies);
  print_figure("burst_posting_ms", posting_ms);
  print_figure("burst_peak_threads", peak.load());
}

void tool_list_build() {
  const int runs = 300;
  size_t bytes = 0;
  const double seconds = qv::bench::time_seconds([&] {
    for (int i = 0; i < runs; ++i) bytes += qv::json::dump_compact(qv::mcp::tools::tool_list()).size();
  });
  print_figure("tools_list_build_ms", seconds * 1000 / runs);
  print_figure("tools_list_bytes", static_cast<double>(bytes) / runs);
}

qv::Result<std::string> start_server(uint16_t port) {
  static qv::runtime::AsyncRuntime runtime(qv::runtime::AsyncRuntime::Options{1, 1});
  return qv::mcp::start(port, std::make_shared<qv::regex_analysis::SessionRegistry>(), qv::file_model::make_session(),
                        std::make_shared<qv::Guarded<qv::regex_analysis::run_control::RunControlState>>(),
                        std::make_shared<qv::prefs::FilePrefsProvider>(), runtime, nullptr, kToken, false);
}

void wait_until_listening(uint16_t port) {
  httplib::Client probe("127.0.0.1", port);
  for (int i = 0; i < 500; ++i) {
    if (probe.Get("/sse")) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::printf("bench_tool_server: the server did not come up\n");
  std::exit(1);
}

void stop_with_open_streams() {
  const uint16_t port = free_loopback_port();
  if (!start_server(port).ok()) std::exit(1);
  wait_until_listening(port);
  std::vector<std::unique_ptr<StreamClient>> streams;
  streams.reserve(kStopStreams);
  for (int i = 0; i < kStopStreams; ++i) streams.push_back(std::make_unique<StreamClient>(port));
  const double seconds = qv::bench::time_seconds([] { (void)qv::mcp::stop(); });
  print_figure("stop_streams", kStopStreams);
  print_figure("mcp_stop_with_50_streams_s", seconds);
}

}  // namespace

int main() {
  // The server's per-client lines would drown the figures.
  if (!std::freopen("/dev/null", "w", stderr)) return 1;
  const uint16_t port = free_loopback_port();
  if (!start_server(port).ok()) return 1;
  wait_until_listening(port);
  rest_against_bare_handler(port);
  event_stream_agents(port);
  burst_of_posts(port);
  (void)qv::mcp::stop();
  tool_list_build();
  stop_with_open_streams();
  return 0;
}
