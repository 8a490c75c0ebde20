// resgen [ROOT]: writes the placeholder resource set below ROOT (default ".").
#include <cstdio>
#include <filesystem>
#include <vector>

#include "tools/resgen/resgen.h"

int main(int argc, char** argv) {
  const std::filesystem::path root = argc > 1 ? argv[1] : ".";
  struct Step {
    const char* name;
    bool (*run)(const std::filesystem::path&);
  };
  std::vector<Step> steps = {
      // Steps are added here as the drawing and sound layers bring their formats.
      {"images", resgen::GenerateImages},
      {"fonts", resgen::GenerateFonts},
      {"audio", resgen::GenerateAudio},
  };
  for (const Step& step : steps) {
    if (!step.run(root)) {
      std::fprintf(stderr, "resgen: %s failed\n", step.name);
      return 1;
    }
  }
  return 0;
}
