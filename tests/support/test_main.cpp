// The main of every test executable: headless SDL unless the caller chose otherwise,
// so a test never opens a window or a sound card on a developer's desktop; and each
// test starts with its waits bounded anew (wait_bound.h).
#include <cstdlib>
#include <gtest/gtest.h>

#include "tests/support/wait_bound.h"

namespace {

class ClearRanOutWaits : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { testsupport::g_TestWhoseWaitRanOut = nullptr; }
};

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new ClearRanOutWaits);
  return RUN_ALL_TESTS();
}
