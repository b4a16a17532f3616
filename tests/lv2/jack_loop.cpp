// jack_loop: plays tones into a JACK client and records what it sends back,
// to watch a plug-in running in another host follow a control change.
//
//   jack_loop --to PORT=HZ[@LEVEL]... --from PORT... --window FRAMES
//             --before CONDITION --after CONDITION --ready FILE --go FILE
//             [--timeout SECONDS]
//
// Each --to port receives a sine of HZ at LEVEL (peak; default 0.5, half of
// full scale; HZ 0: silence);
// the --from ports are recorded as channels r0, r1, ... Once connected, the
// recording is cut into windows of FRAMES (after one window to settle).
// When a window meets the --before condition, FILE --ready is made; then,
// once FILE --go exists (the control has been changed), a window that meets
// the --after condition ends the program with status 0. A condition is
// "X<K" or "X>K", or "X<K*Y" or "X>K*Y", where X and Y are the RMS levels
// r0, r1 ... of a window or d, the RMS of r0 - r1. Each step that does not
// come within --timeout seconds (default 60) ends it with status 1, and
// the last window's levels on standard error. Status 2: bad arguments or
// no JACK server.
#include <jack/jack.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t kRingFrames = 1u << 21;  // 44 s at 48 kHz, far more than a window

struct Loop {
  jack_client_t* client = nullptr;
  std::vector<jack_port_t*> outs, ins;
  std::vector<double> hertz;
  std::vector<double> level;
  std::vector<double> phase;
  double rate = 48000.0;
  std::atomic<bool> recording{false};
  std::atomic<uint64_t> recorded{0};
  std::vector<std::vector<float>> ring;  // per recorded channel, sized before activation
};

int processCallback(jack_nframes_t frames, void* arg) {
  Loop* loop = static_cast<Loop*>(arg);
  for (std::size_t k = 0; k < loop->outs.size(); ++k) {
    auto* out = static_cast<float*>(jack_port_get_buffer(loop->outs[k], frames));
    const double step = 2.0 * 3.14159265358979323846 * loop->hertz[k] / loop->rate;
    const double level = loop->hertz[k] > 0.0 ? loop->level[k] : 0.0;
    double p = loop->phase[k];
    for (jack_nframes_t i = 0; i < frames; ++i) {
      out[i] = static_cast<float>(level * std::sin(p));
      p += step;
      if (p > 6.283185307179586) p -= 6.283185307179586;
    }
    loop->phase[k] = p;
  }
  if (!loop->recording.load(std::memory_order_acquire)) return 0;
  const uint64_t at = loop->recorded.load(std::memory_order_relaxed);
  for (std::size_t k = 0; k < loop->ins.size(); ++k) {
    const auto* in = static_cast<const float*>(jack_port_get_buffer(loop->ins[k], frames));
    for (jack_nframes_t i = 0; i < frames; ++i) loop->ring[k][(at + i) % kRingFrames] = in[i];
  }
  loop->recorded.store(at + frames, std::memory_order_release);
  return 0;
}

struct Condition {
  std::string x;
  char op = '<';
  double factor = 0.0;
  std::string y;  // empty: compare with the factor alone
};

bool parseCondition(const std::string& text, Condition& c) {
  const std::size_t op = text.find_first_of("<>");
  if (op == std::string::npos || op == 0) return false;
  c.x = text.substr(0, op);
  c.op = text[op];
  const std::string rest = text.substr(op + 1);
  const std::size_t star = rest.find('*');
  char* end = nullptr;
  const std::string number = star == std::string::npos ? rest : rest.substr(0, star);
  c.factor = std::strtod(number.c_str(), &end);
  if (number.empty() || *end != '\0') return false;
  if (star != std::string::npos) c.y = rest.substr(star + 1);
  return true;
}

// The levels of one window: r0, r1, ... and d.
struct Levels {
  std::vector<double> rms;
  double difference = 0.0;
  double value(const std::string& name, bool& ok) const {
    if (name == "d") return difference;
    if (name.size() >= 2 && name[0] == 'r') {
      const std::size_t k = std::strtoul(name.c_str() + 1, nullptr, 10);
      if (k < rms.size()) return rms[k];
    }
    ok = false;
    return 0.0;
  }
};

Levels levels(const Loop& loop, uint64_t from, uint64_t frames) {
  Levels l;
  for (const auto& channel : loop.ring) {
    double sum = 0.0;
    for (uint64_t i = from; i < from + frames; ++i) {
      const double s = channel[i % kRingFrames];
      sum += s * s;
    }
    l.rms.push_back(std::sqrt(sum / static_cast<double>(frames)));
  }
  if (loop.ring.size() >= 2) {
    double sum = 0.0;
    for (uint64_t i = from; i < from + frames; ++i) {
      const double s =
          static_cast<double>(loop.ring[0][i % kRingFrames]) - loop.ring[1][i % kRingFrames];
      sum += s * s;
    }
    l.difference = std::sqrt(sum / static_cast<double>(frames));
  }
  return l;
}

bool holds(const Condition& c, const Levels& l) {
  bool ok = true;
  const double x = l.value(c.x, ok);
  const double bound = c.y.empty() ? c.factor : c.factor * l.value(c.y, ok);
  if (!ok) {
    std::fprintf(stderr, "jack_loop: no level %s or %s\n", c.x.c_str(), c.y.c_str());
    std::exit(2);
  }
  return c.op == '<' ? x < bound : x > bound;
}

void print(const char* what, const Levels& l) {
  std::fprintf(stderr, "jack_loop: %s:", what);
  for (std::size_t k = 0; k < l.rms.size(); ++k) std::fprintf(stderr, " r%zu=%.6g", k, l.rms[k]);
  std::fprintf(stderr, " d=%.6g\n", l.difference);
}

bool exists(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0;
}

using Clock = std::chrono::steady_clock;

// Polls until `done()` or the timeout; true when done.
template <typename Done>
bool waitFor(double seconds, Done&& done) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "jack_loop: %s\n", why);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  struct Tone {
    std::string port;
    double hertz;
    double level;
  };
  std::vector<Tone> to;
  std::vector<std::string> from;
  uint64_t window = 0;
  Condition before, after;
  bool haveBefore = false, haveAfter = false;
  std::string ready, go;
  double timeout = 60.0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) usage(("no value for " + a).c_str());
    const std::string v = argv[++i];
    if (a == "--to") {
      const std::size_t eq = v.rfind('=');
      if (eq == std::string::npos) usage("--to PORT=HZ[@LEVEL]");
      const std::size_t at = v.find('@', eq);
      to.push_back({v.substr(0, eq), std::atof(v.c_str() + eq + 1),
                    at == std::string::npos ? 0.5 : std::atof(v.c_str() + at + 1)});
    } else if (a == "--from") {
      from.push_back(v);
    } else if (a == "--window") {
      window = std::strtoull(v.c_str(), nullptr, 10);
    } else if (a == "--before") {
      haveBefore = parseCondition(v, before);
      if (!haveBefore) usage("bad --before condition");
    } else if (a == "--after") {
      haveAfter = parseCondition(v, after);
      if (!haveAfter) usage("bad --after condition");
    } else if (a == "--ready") {
      ready = v;
    } else if (a == "--go") {
      go = v;
    } else if (a == "--timeout") {
      timeout = std::atof(v.c_str());
    } else {
      usage(("unknown option " + a).c_str());
    }
  }
  if (to.empty() || from.empty() || window == 0 || window * 4 > kRingFrames || !haveBefore ||
      !haveAfter || ready.empty() || go.empty()) {
    usage(
        "needs --to, --from, --window (up to a quarter of the ring), --before, --after, "
        "--ready and --go");
  }

  Loop loop;
  jack_status_t status;
  loop.client = jack_client_open("jack_loop", JackNoStartServer, &status);
  if (loop.client == nullptr) usage("no JACK server");
  loop.rate = jack_get_sample_rate(loop.client);
  for (std::size_t k = 0; k < to.size(); ++k) {
    loop.outs.push_back(jack_port_register(loop.client, ("out_" + std::to_string(k)).c_str(),
                                           JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
    loop.hertz.push_back(to[k].hertz);
    loop.level.push_back(to[k].level);
    loop.phase.push_back(0.0);
  }
  for (std::size_t k = 0; k < from.size(); ++k) {
    loop.ins.push_back(jack_port_register(loop.client, ("in_" + std::to_string(k)).c_str(),
                                          JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    loop.ring.emplace_back(kRingFrames, 0.0f);
  }
  jack_set_process_callback(loop.client, processCallback, &loop);
  if (jack_activate(loop.client) != 0) usage("cannot activate the JACK client");
  for (std::size_t k = 0; k < to.size(); ++k) {
    if (jack_connect(loop.client, jack_port_name(loop.outs[k]), to[k].port.c_str()) != 0) {
      std::fprintf(stderr, "jack_loop: cannot connect to %s\n", to[k].port.c_str());
      return 2;
    }
  }
  for (std::size_t k = 0; k < from.size(); ++k) {
    if (jack_connect(loop.client, from[k].c_str(), jack_port_name(loop.ins[k])) != 0) {
      std::fprintf(stderr, "jack_loop: cannot connect from %s\n", from[k].c_str());
      return 2;
    }
  }
  loop.recording.store(true, std::memory_order_release);

  // next(start): the first window from `start` on that satisfies `c`,
  // after one window to settle; false on the timeout.
  Levels last;
  auto seek = [&](const Condition& c, uint64_t start) {
    uint64_t at = start + window;
    return waitFor(timeout, [&] {
      while (loop.recorded.load(std::memory_order_acquire) >= at + window) {
        last = levels(loop, at, window);
        if (holds(c, last)) return true;
        at += window;
      }
      return false;
    });
  };
  int result = 0;
  if (!seek(before, 0)) {
    print("before the change, never met --before; last window", last);
    result = 1;
  } else {
    print("before the change", last);
    std::FILE* f = std::fopen(ready.c_str(), "w");
    if (f != nullptr) std::fclose(f);
    if (!waitFor(timeout, [&] { return exists(go); })) {
      std::fprintf(stderr, "jack_loop: %s never came\n", go.c_str());
      result = 1;
    } else if (!seek(after, loop.recorded.load(std::memory_order_acquire))) {
      print("after the change, never met --after; last window", last);
      result = 1;
    } else {
      print("after the change", last);
    }
  }
  jack_deactivate(loop.client);
  jack_client_close(loop.client);
  return result;
}
