// The application object: the owner of the root task list, with the window's title
// and size. In the game the framework drives the frames, so Run is never called.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/task_list.h"

struct QB_AppDescriptor {
  char title[256];
  int32_t reserved;
  int32_t width;
  int32_t height;
};

class QB_CApplication {
 public:
  QB_CApplication() = default;
  virtual ~QB_CApplication() = default;  // the task list deletes every task
  QB_CApplication(const QB_CApplication&) = delete;
  QB_CApplication& operator=(const QB_CApplication&) = delete;

  virtual bool Create(const QB_AppDescriptor& descriptor) = 0;
  virtual int Run() = 0;
  virtual bool Destroy() = 0;

  QB_TaskList taskList;
  uint32_t frameCount = 0;
};

class QBWin_CApplication : public QB_CApplication {
 public:
  QBWin_CApplication();
  bool Create(const QB_AppDescriptor& descriptor) override;
  // The application's own loop: runs the task list until a pass runs no task (or a
  // quit is asked) and returns 0. Not used while the framework drives the frames.
  int Run() override;
  bool Destroy() override;
  // Asks Run to return after the current pass.
  void Quit() { quit_ = true; }

  void* instance = nullptr;
  void* window = nullptr;
  char title[256] = {};
  int32_t reserved = -1;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t created = 0;

 private:
  bool quit_ = false;
};

// The running application (set by Create), and its window handle (always null).
extern QB_CApplication* g_Application;
extern void* g_ApplicationWindow;
