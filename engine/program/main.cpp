// Quillon: the arcade game. The run-time start-up picks the video and sound drivers
// (dummy ones when headless) before anything can open a device, then hands over to the
// program entry.
#include "engine/program/boot.h"
#include "platform/framework/framework.h"

int main(int argc, char** argv) {
  plat::framework::SelectDrivers(argc, argv);
  return QuillonMain(argc, argv);
}
