// Counting how many of a second thread's rounds of calls fell within
// renderings, for the checks that call a module from two threads at once.
#pragma once

#include <atomic>

namespace validate {

// A round counts when a rendering was under way both as it began and as it
// ended. The rendering thread marks each rendering's start and end; the
// other thread asks as a round begins and reports the round's end with the
// answer it got.
class OverlapCount {
 public:
  void renderingBegins() {
    rendering_.store(true);
  }
  void renderingEnds() {
    rendering_.store(false);
  }

  // Marks a rendering for as long as it lives, so that no way out of the
  // rendering leaves it marked.
  class Marked {
   public:
    explicit Marked(OverlapCount& count) : count_(count) { count_.renderingBegins(); }
    ~Marked() { count_.renderingEnds(); }
    Marked(const Marked&) = delete;
    Marked& operator=(const Marked&) = delete;

   private:
    OverlapCount& count_;
  };

  // Answers whether a rendering is under way, to be given to roundEnds.
  bool roundBegins() const { return rendering_.load(); }
  void roundEnds(bool beganWithinRendering) {
    if (beganWithinRendering && rendering_.load()) rounds_.fetch_add(1);
  }

  long rounds() const { return rounds_.load(); }

 private:
  std::atomic<bool> rendering_{false};
  std::atomic<long> rounds_{0};
};

}  // namespace validate
