// The placeholder resource generator: writes a complete set of resource files in the
// real formats (images of the image table's sizes, bitmap fonts, audio per cue) so that
// tests and the demo see real pictures, text and sound. Each step adds its files
// below `root` (the game's working directory) and returns false with a message on stderr.
#pragma once

#include <filesystem>

namespace resgen {

bool GenerateImages(const std::filesystem::path& root);
bool GenerateFonts(const std::filesystem::path& root);
bool GenerateAudio(const std::filesystem::path& root);

}  // namespace resgen
