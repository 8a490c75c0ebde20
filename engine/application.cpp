// The application object.
#include "engine/application.h"

#include <cstring>

#include "engine/profiler.h"

QB_CApplication* g_Application = nullptr;
void* g_ApplicationWindow = nullptr;

QBWin_CApplication::QBWin_CApplication() = default;

bool QBWin_CApplication::Create(const QB_AppDescriptor& descriptor) {
  std::memcpy(title, descriptor.title, sizeof title);
  title[sizeof title - 1] = '\0';
  reserved = descriptor.reserved;
  width = descriptor.width;
  height = descriptor.height;
  g_Application = this;
  g_ApplicationWindow = window;
  created = 1;
  return true;
}

int QBWin_CApplication::Run() {
  // Without a window there are no messages to pump: the loop is the task list alone.
  // It ends when a pass runs no task (a windowed application would destroy its window
  // then, which posts the quit) or when Quit is asked.
  quit_ = false;
  while (!quit_) {
    Profiler& profiler = GetProfiler();
    profiler.BeginFrame();
    int32_t ran;
    {
      ProfileScope scope(kProfileTaskList);
      ran = taskList.Execute();
    }
    profiler.EndFrame();
    ++frameCount;
    if (ran < 1) {
      Destroy();
      break;
    }
  }
  return 0;
}

bool QBWin_CApplication::Destroy() {
  window = nullptr;
  return true;
}
