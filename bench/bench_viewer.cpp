// The log text viewer in the real window under Xvfb, driven through the test bridge on the
// generated 1 GiB log: open to first painted page, open_file through the page against `wc -l`
// with the page's share of the CPU while the core indexes and while it runs a search, the page
// bridge's round trip of an 80-line get_lines against the same command called straight
// in-process, frame times while scrolling by wheel and by the minimap against the idle window's,
// the time from a real key press to its character in the find field against the idle window's
// frames, and the page process's memory.
#include "common/bench_util.h"
#include "common/frame_probe.h"
#include "common/log_generator.h"
#include "file_model/buffer_manager.h"
#include "file_model/file_read_commands.h"
#include "file_model/session.h"
#include "runtime/thread_budget.h"
#include "support/window_harness.h"
#include "support/x11_input.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace {

using json = nlohmann::json;
using qv::bench::print_figure;
using qv::bench::print_ratio;

const int kPageCalls = qv::bench::full_or_quick(1000, 50);
// Seconds from the index-ready event to the first painted page, whatever the log's size.
constexpr double kFirstPageAfterReadyTarget = 0.2;
constexpr int kPageLines = 80;
// Frames: rounds of idle then scrolling, each this long, and the p99 ratio to idle aimed at.
const int kFrameRounds = qv::bench::full_or_quick(3, 1);
const int kFrameRoundMs = qv::bench::full_or_quick(1000, 300);
constexpr double kFrameTarget = 1.5;
// Typing: rounds of idle frames then a phrase typed at the pace of a held key's repeat, faster
// than anyone types; each character should be in the field within one idle frame.
const int kTypingRounds = qv::bench::full_or_quick(5, 1);
constexpr auto kKeyPace = std::chrono::milliseconds(30);
constexpr const char* kTyped = "zebra quartz jukebox 2719 vexing plum";

// Milliseconds of `kPageCalls` random 80-line get_lines called as the dispatcher calls them,
// answer serialised to its JSON text.
std::vector<double> dispatcher_page_ms(const std::filesystem::path& log) {
  auto manager = qv::file_model::BufferManager::open("bench", log);
  if (!manager.ok()) {
    fmt::print(stderr, "open failed: {}\n", manager.error());
    std::exit(1);
  }
  const std::uint64_t lines = (*manager)->metadata().lineCount;
  auto session = qv::file_model::make_session();
  session->lock().value()->insert("bench", std::move(manager).value());
  std::mt19937_64 random(7);
  std::vector<double> out;
  for (int i = 0; i < kPageCalls; ++i) {
    const std::uint64_t start = random() % (lines - kPageLines);
    out.push_back(1000 * qv::bench::time_seconds([&] {
                    auto page = qv::file_commands::get_lines(session, "bench", start, start + kPageLines);
                    if (!page.ok() || page->dump().empty()) std::exit(1);
                  }));
  }
  return out;
}

std::vector<double> as_vector(const json& values) { return values.get<std::vector<double>>(); }

// Milliseconds of the monotonic clock, which the app's frame clock reads alike.
double monotonic_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU seconds the window's web process and the app itself spent on a piece of work.
struct CpuSpent {
  double page = 0;
  double app = 0;
  void add(const CpuSpent& other) {
    page += other.page;
    app += other.app;
  }
  double page_share() const { return page + app > 0 ? page / (page + app) : 0; }
};

CpuSpent cpu_now(pid_t page, pid_t app) {
  return {qv::bench::process_cpu_seconds(page), qv::bench::process_cpu_seconds(app)};
}

template <typename Work>
CpuSpent cpu_of(const qv::testing::AppProcess& app, Work&& work) {
  const pid_t page = app.web_process();
  const CpuSpent before = cpu_now(page, app.pid());
  work();
  const CpuSpent after = cpu_now(page, app.pid());
  return {after.page - before.page, after.app - before.app};
}

// The CPU clocks of the page and the app read every millisecond while it lives, so that the CPU
// spent between two marks of the app's clock can be read afterwards.
class CpuTimeline {
 public:
  explicit CpuTimeline(const qv::testing::AppProcess& app)
      : sampler_([this, page = app.web_process(), pid = app.pid()] {
          while (!stop_) {
            samples_.push_back({monotonic_ms(), cpu_now(page, pid)});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~CpuTimeline() { stop(); }

  void stop() {
    stop_ = true;
    if (sampler_.joinable()) sampler_.join();
  }

  // Between two moments inside the sampled time, each read between its two nearest samples.
  CpuSpent between(double from_ms, double to_ms) const {
    const CpuSpent from = at(from_ms);
    const CpuSpent to = at(to_ms);
    return {to.page - from.page, to.app - from.app};
  }

 private:
  struct Sample {
    double at_ms;
    CpuSpent spent;
  };

  CpuSpent at(double ms) const {
    if (samples_.empty()) return {};
    const auto after = std::lower_bound(samples_.begin(), samples_.end(), ms,
                                        [](const Sample& sample, double at) { return sample.at_ms < at; });
    if (after == samples_.begin()) return after->spent;
    if (after == samples_.end()) return samples_.back().spent;
    const Sample& before = *(after - 1);
    const double part = (ms - before.at_ms) / (after->at_ms - before.at_ms);
    return {before.spent.page + part * (after->spent.page - before.spent.page),
            before.spent.app + part * (after->spent.app - before.spent.app)};
  }

  std::vector<Sample> samples_;
  std::atomic<bool> stop_ = false;
  std::thread sampler_;
};

void print_cpu(const std::string& figure, const CpuSpent& spent) {
  print_figure(figure + "_page_cpu_s", spent.page);
  print_figure(figure + "_app_cpu_s", spent.app);
}

// "<figure>_page_cpu_share: <share>": the page's part of the CPU the page and the app spent while
// the core worked. No target: what the page does meanwhile (the overlay, its spinner, the run
// dialog's poll) is what users are promised.
void print_page_share(const std::string& figure, const CpuSpent& spent) {
  print_figure(figure + "_page_cpu_share", spent.page_share());
}

// open_file as the page's store sends it, and as the command road (the test bridge's invoke,
// answered to this process) calls it: best of three each, every open indexing the whole log; with
// the CPU that the page and the app spent on the page's three. `wc -l` runs right before each
// open, so that on a shared machine both sides meet the same load and the same page cache.
void print_open_through_the_page(qv::testing::AppProcess& app, const std::filesystem::path& log) {
  const std::string wc = fmt::format("wc -l '{}'", log.string());
  double reference = 1e300;
  double best = 1e300;
  double best_command = 1e300;
  CpuSpent spent;
  for (int run = 0; run < 3; ++run) {
    reference = std::min(reference, qv::bench::command_seconds(wc, 1));
    json seconds;
    spent.add(cpu_of(app, [&] {
      seconds = app.eval(
          "const { invoke } = window.__QV_INTERNALS__; const start = performance.now();"
          "const opened = await invoke('open_file', { path: " +
          json(log.string()).dump() +
          " });"
          "const seconds = (performance.now() - start) / 1000;"
          "await invoke('close_file', { fileId: opened.fileId }); return seconds;");
    }));
    best = std::min(best, seconds.get<double>());
    reference = std::min(reference, qv::bench::command_seconds(wc, 1));
    json opened;
    best_command =
        std::min(best_command, qv::bench::time_seconds([&] {
                   opened = app.tool_json("invoke", {{"command", "open_file"}, {"args", {{"path", log.string()}}}});
                 }));
    app.tool_json("invoke", {{"command", "close_file"}, {"args", {{"fileId", opened["fileId"]}}}});
  }
  // One core: the page, the app and the display share it.
  const double target = qv::runtime::thread_budget::count() == 1 ? 1.2 : 0.6;
  print_figure("app_open_s", best);
  print_figure("app_open_command_s", best_command);
  print_figure("wc_l_s", reference);
  print_ratio("app_open", best, reference, target);
  print_ratio("app_open_command", best_command, reference, target);
  print_cpu("open", spent);
  print_page_share("open", spent);
}

// A root search over the log through the run control (its run dialog on screen): from the click to
// the completion notice, and while the core answers ra_run. The page's share is held to the
// command: before it the page puts the run dialog on screen, and after it the page reloads the
// tree, as the run's sequence has it; that is the page's own work, not work taken from the core's.
void print_run_through_the_page(qv::testing::AppProcess& app, const std::string& session_id) {
  app.tool_json("invoke", {{"command", "ra_add_node"},
                           {"args",
                            {{"sessionId", session_id},
                             {"parentId", "root"},
                             {"pattern", "ERROR \\[payments\\].*duration_ms=([0-9]+)"},
                             {"replacement", ""},
                             {"searchType", "pcre2"}}}});
  app.eval("await window.__quorvaneTest__.controls.invoke('analysis.selectNode', 'root'); return true;");
  json ran;
  CpuTimeline timeline(app);
  const CpuSpent spent = cpu_of(app, [&] {
    // The app's clock marks the moment ra_run is sent and the moment the page has its answer.
    ran = app.eval(
        "const internals = window.__QV_INTERNALS__; const plain = internals.invoke;"
        "const mark = () => plain.call(internals, 'test_frame_mark', {});"
        "await plain.call(internals, 'test_frame_times', {});"
        "internals.invoke = (name, args) => { if (name !== 'ra_run') return plain.call(internals, name, args);"
        "  mark(); const answer = plain.call(internals, name, args); answer.then(mark, mark); return answer; };"
        "const done = () => " +
        qv::testing::run_completed() +
        "; const start = performance.now();"
        "try { window.__quorvaneTest__.controls.invoke('analysis.runSelected');"
        "  while (!done()) await new Promise((resolve) => setTimeout(resolve, 50)); }"
        "finally { internals.invoke = plain; }"
        "const seconds = (performance.now() - start) / 1000;"
        "return { seconds, marks: await plain.call(internals, 'test_frame_times', {}) };");
  });
  timeline.stop();
  const std::vector<double> marks = as_vector(ran["marks"]);
  if (marks.size() != 2) {
    fmt::print(stderr, "the run sent ra_run {} times\n", marks.size() / 2);
    std::exit(1);
  }
  print_figure("run_s", ran["seconds"].get<double>());
  print_cpu("run", spent);
  print_figure("run_page_cpu_share", spent.page_share());
  const CpuSpent command = timeline.between(marks[0], marks[1]);
  print_figure("run_command_s", (marks[1] - marks[0]) / 1000);
  print_cpu("run_command", command);
  print_page_share("run_command", command);
}

struct KeyLatency {
  std::vector<double> field;  // from the key press to its character in the field's value
  std::vector<double> frame;  // to the first animation frame after that, which shows it
  std::vector<double> idle;   // the idle window's frames between the rounds
};

// Real key presses into the viewer's find field, each timed from the moment it is sent to the
// field's input event and to the frame after it, both marked by the app's clock.
KeyLatency key_latency(qv::testing::AppProcess& app) {
  KeyLatency out;
  const std::string field = "document.querySelector('.right-content .viewer-toolbar .find-field')";
  for (int round = 0; round < kTypingRounds; ++round) {
    const std::vector<double> idle = as_vector(app.eval(qv::bench::frame_probe("() => {}", kFrameRoundMs)));
    out.idle.insert(out.idle.end(), idle.begin(), idle.end());
    app.eval("const field = " + field +
             "; field.focus();"
             "const { invoke } = window.__QV_INTERNALS__; await invoke('test_frame_times', {});"
             "const kinds = []; window.__qvKeyKinds = kinds;"
             "window.__qvKeyListener = () => { invoke('test_frame_mark', {}); kinds.push('field');"
             "  requestAnimationFrame(() => { invoke('test_frame_mark', {}); kinds.push('frame'); }); };"
             "field.addEventListener('input', window.__qvKeyListener); return true;");
    const std::string typed = kTyped;
    std::vector<double> sent(typed.size());
    if (!qv::testing::type_in_window("Quorvane", typed, kKeyPace, [&](size_t i) { sent[i] = monotonic_ms(); })) {
      fmt::print(stderr, "no window to type into\n");
      std::exit(1);
    }
    app.wait_for(
        "return window.__qvKeyKinds.filter((k) => k === 'frame').length >= " + std::to_string(typed.size()) + ";",
        30000);
    const json marks = app.eval("const field = " + field +
                                "; field.removeEventListener('input', window.__qvKeyListener);"
                                "const times = await window.__QV_INTERNALS__.invoke('test_frame_times', {});"
                                "const kinds = window.__qvKeyKinds; const value = field.value;"
                                "field.value = ''; field.dispatchEvent(new Event('input', { bubbles: true }));"
                                "return { times, kinds, value };");
    if (marks["value"] != typed || marks["times"].size() != marks["kinds"].size()) {
      fmt::print(stderr, "typed {} but the field holds {}\n", json(typed).dump(), marks["value"].dump());
      std::exit(1);
    }
    size_t fields = 0;
    size_t frames = 0;
    for (size_t i = 0; i < marks["times"].size(); ++i) {
      const double at = marks["times"][i].get<double>();
      if (marks["kinds"][i] == "field")
        out.field.push_back(at - sent.at(fields++));
      else
        out.frame.push_back(at - sent.at(frames++));
    }
  }
  return out;
}

}  // namespace

int main() {
  const std::filesystem::path log = qv::bench::ensure_generated_log();
  qv::bench::warm_page_cache(log);
  // A cache that keeps no sidecar: every open scans the log, as the first open of a log does, and
  // still writes (and then evicts) its sidecar.
  ::setenv("HGT_QV_CACHE_MAX_BYTES", "0", 1);
  qv::testing::XvfbEnvironment display;
  display.SetUp();
  {
    qv::testing::AppProcess app{qv::testing::Launch{QV_QUORVANE_BINARY, {}}};
    app.wait_for("return !!window.__quorvaneTest__;", 30000);
    print_figure("page_memory_before_open_mb", qv::bench::page_process_rss_mb(app.pid()));

    // Open through the store (open_file, packed line lengths, session), then the tab.
    const json opened = app.eval(
        "const t = window.__quorvaneTest__; let ready = null; const timings = [];"
        "const host = window.__QV_INTERNALS__; const plain = host.invoke;"
        "host.invoke = async (name, args) => { const t0 = performance.now(); try { return await plain(name, args); }"
        "  finally { timings.push([name, (performance.now() - t0) / 1000]); } };"
        // A fetch of a route asked in pieces counts from its first piece's start to its last one's end.
        "const plainFetch = window.fetch; const spans = new Map();"
        "window.fetch = async (url, init) => { const t0 = performance.now(); const response = await plainFetch(url, "
        "init);"
        "  const name = 'fetch_' + String(url).split('/')[2];"
        "  const body = response.arrayBuffer.bind(response); response.arrayBuffer = async () => { try { return await "
        "body(); }"
        "  finally { const span = spans.get(name) ?? { from: t0, to: t0 }; span.from = Math.min(span.from, t0);"
        "    span.to = performance.now(); spans.set(name, span); } };"
        "  return response; };"
        "const stop = await window.__QV_INTERNALS__.listen('file://index-ready', () => { if (ready === null) ready = "
        "performance.now(); });"
        "const start = performance.now();"
        "await t.fileSession.addWorkspaceRow(" +
        json(log.string()).dump() +
        ");"
        "const entry = t.fileSession.workspaceFiles.value.at(-1);"
        "t.controls.invoke('app.selectWorkspaceTab', entry.workspaceId);"
        "await new Promise((resolve) => { const poll = () => {"
        "  const rows = document.querySelector('.log-canvas')?.qvPaintedRows;"
        "  if (rows?.length && rows[0].text !== '') resolve(); else setTimeout(poll, 2); }; poll(); });"
        "const painted = performance.now(); await stop(); host.invoke = plain; window.fetch = plainFetch;"
        "for (const [name, span] of spans) timings.push([name, (span.to - span.from) / 1000]);"
        "return { total: (painted - start) / 1000, afterReady: ready === null ? null : (painted - ready) / 1000,"
        "  fileId: entry.fileId, sessionId: entry.sessionId, lines: entry.metadata.lineCount, timings };");
    print_figure("first_page_s", opened["total"].get<double>());
    if (!opened["afterReady"].is_null())
      print_figure("first_page_after_index_ready_s", opened["afterReady"].get<double>(), kFirstPageAfterReadyTarget);
    print_figure("lines", opened["lines"].get<double>());
    // Where the time to the first page goes, command by command and fetch by fetch (first of each).
    std::set<std::string> seen;
    for (const json& t : opened["timings"]) {
      if (seen.insert(t[0].get<std::string>()).second)
        print_figure("open_step_" + t[0].get<std::string>() + "_s", t[1].get<double>());
    }
    print_figure("page_memory_mb", qv::bench::page_process_rss_mb(app.pid()));
    print_open_through_the_page(app, log);

    // Each call between two marks of the app's microsecond clock: the first posted with the call,
    // the second once its answer is read; the times between the pairs are left out.
    const json bridge = app.eval(
        "const { invoke } = window.__QV_INTERNALS__; let seed = 7;"
        "await invoke('test_frame_intervals', {});"
        "for (let i = 0; i < " +
        std::to_string(kPageCalls) +
        "; i += 1) {"
        "  seed = (seed * 1103515245 + 12345) % 2147483648;"
        "  const start = seed % (" +
        opened["lines"].dump() +
        " - 80);"
        "  invoke('test_frame_mark', {});"
        "  await invoke('get_lines', { fileId: " +
        opened["fileId"].dump() +
        ", start, end: start + 80 });"
        "  await invoke('test_frame_mark', {}); }"
        "return (await invoke('test_frame_intervals', {})).filter((_, k) => k % 2 === 0);");
    const std::vector<double> page_ms = as_vector(bridge);
    const std::vector<double> direct_ms = dispatcher_page_ms(log);
    const double page_p50 = qv::bench::percentile(page_ms, 50);
    const double direct_p50 = qv::bench::percentile(direct_ms, 50);
    print_figure("page_bridge_p50_ms", page_p50);
    print_figure("page_bridge_p99_ms", qv::bench::percentile(page_ms, 99));
    print_figure("dispatcher_p50_ms", direct_p50);
    print_figure("dispatcher_p99_ms", qv::bench::percentile(direct_ms, 99));
    print_ratio("page_bridge", page_p50, direct_p50, 1.5);

    // Wheel scrolling: one wheel event per frame on the canvas.
    const auto run = [&app](const std::string& script) { return as_vector(app.eval(script)); };
    const std::string painted = "() => document.querySelector('.log-canvas')?.qvPaintedRows";
    const qv::bench::FrameTimes wheel = qv::bench::frames_against_idle(
        run,
        "() => document.querySelector('.log-canvas').dispatchEvent(new WheelEvent('wheel', { deltaY: 120, bubbles: "
        "true, cancelable: true }))",
        painted, kFrameRounds, kFrameRoundMs);
    // The minimap: a click per frame at a new height, jumping through the whole file.
    app.eval("window.__quorvaneTest__.controls.invoke('analysis.toggleMinimap'); return true;");
    app.wait_for("return !!document.querySelector('.minimap-container');");
    const qv::bench::FrameTimes minimap = qv::bench::frames_against_idle(
        run,
        "(frame) => { const m = document.querySelector('.minimap-container'); const r = m.getBoundingClientRect();"
        "  m.dispatchEvent(new MouseEvent('click', { clientX: r.left + 60, clientY: r.top + (frame * 37) % r.height, "
        "bubbles: true })); }",
        painted, kFrameRounds, kFrameRoundMs);
    qv::bench::FrameTimes frames = wheel;
    frames.append(minimap);
    qv::bench::print_frames_against_idle("frame_wheel", wheel, kFrameTarget);
    qv::bench::print_frames_against_idle("frame_minimap", minimap, kFrameTarget);
    qv::bench::print_frames_against_idle("frame", frames, kFrameTarget);
    print_figure("page_memory_after_scrolling_mb", qv::bench::page_process_rss_mb(app.pid()));
    print_run_through_the_page(app, opened["sessionId"].get<std::string>());

    const KeyLatency keys = key_latency(app);
    print_figure("key_to_field_p50_ms", qv::bench::percentile(keys.field, 50));
    print_figure("key_to_field_p99_ms", qv::bench::percentile(keys.field, 99));
    print_figure("key_to_frame_p50_ms", qv::bench::percentile(keys.frame, 50));
    print_figure("key_to_frame_p99_ms", qv::bench::percentile(keys.frame, 99));
    print_figure("key_idle_frame_p99_ms", qv::bench::percentile(keys.idle, 99));
    print_ratio("key_to_field_p99_vs_idle_frame", qv::bench::percentile(keys.field, 99),
                qv::bench::percentile(keys.idle, 99), 1.0);
    const json errors = app.eval("return window.__quorvaneErrors.length;");
    if (errors != 0) fmt::print(stderr, "the page reported {} errors\n", errors.dump());
  }
  display.TearDown();
  return 0;
}
