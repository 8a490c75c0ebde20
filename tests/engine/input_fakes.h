// A scripted input device for the key controller and button tests: the test sets
// which device codes are down. It sits in the real input device table.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "engine/input_device.h"

namespace inputtest {

class ScriptedDevice : public QB_CInput {
 public:
  int Poll() override {
    ++polls;
    return 1;
  }
  bool IsDown(int32_t code) const override { return code >= 0 && code < 256 && down[code]; }
  void Set(std::initializer_list<int32_t> codes, bool isDown = true) {
    for (int32_t c : codes) down[c] = isDown;
  }
  void ReleaseAll() {
    for (bool& d : down) d = false;
  }

  bool down[256] = {};
  int polls = 0;
};

class ScriptedDeviceFactory : public QB_CInputFactory {
 public:
  QB_CInput* Create() const override { return new ScriptedDevice; }
};

// A fixture whose input device table holds two scripted devices (indexes 0 and 1).
class ScriptedDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    GetInputDeviceTable().Allocate(5);
    for (int i = 0; i < 2; ++i) {
      int32_t index = -1;
      ASSERT_TRUE(GetInputDeviceTable().Add(&factory_, &index));
      ASSERT_EQ(index, i);
    }
  }
  void TearDown() override { GetInputDeviceTable().Clear(); }
  ScriptedDevice& Device(int i) { return *static_cast<ScriptedDevice*>(GetInputDeviceTable().Get(i)); }

 private:
  ScriptedDeviceFactory factory_;
};

}  // namespace inputtest
