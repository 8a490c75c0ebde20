// Whether the display's OpenGL is worth drawing with, found out in a child process.
// Making an OpenGL renderer loads the GL libraries and, on a display without a graphics
// card, Mesa's CPU rasteriser with LLVM behind it: tens of megabytes that no unload
// takes back out of the process. Asked in a child, the answer costs the game nothing
// when it is no, and the child's start-up runs beside the game's own.
//
// Main thread only.
#pragma once

#include <chrono>
#include <string>

namespace plat::framework {

struct OpenGlVerdict {
  bool useOpenGl = false;
  std::string reason;  // what the check found, for the log
};

class OpenGlCheck {
 public:
  // What the child runs: true with GL_RENDERER in `answer` ("" when OpenGL does not
  // say), false with the reason no OpenGL started.
  using Probe = bool (*)(std::string* answer);

  // The longest answer taken from the child; anything longer is no answer.
  static constexpr size_t kMaxAnswer = 512;

  OpenGlCheck() = default;
  ~OpenGlCheck() { Abandon(); }
  OpenGlCheck(const OpenGlCheck&) = delete;
  OpenGlCheck& operator=(const OpenGlCheck&) = delete;

  // Forks the child that runs `probe` and sends its answer back over a pipe. The child
  // is a copy of this process that goes on to start SDL's video and OpenGL of its own:
  // call this while the process is one thread and before SDL's video starts here. False,
  // with nothing started, when the pipe or the fork fails.
  bool Start(Probe probe);
  bool Started() const { return pid_ > 0; }

  // The child's verdict, waited for at most `bound`: OpenGL is used only when it
  // started and is not a rasteriser on the CPU. A child that does not answer in time is
  // killed, and one that ends without an answer (a driver that crashed) refuses OpenGL
  // as well, so the window draws with our renderer. When this returns the child is gone
  // and the check is over.
  OpenGlVerdict Wait(std::chrono::milliseconds bound);

  // Ends a check whose answer is not wanted (the run went headless or ended early).
  void Abandon();

 private:
  // Kills the child if it still runs and collects it; its wait status.
  int Reap();

  int pid_ = -1;
  int fd_ = -1;  // the pipe's read end
};

}  // namespace plat::framework
