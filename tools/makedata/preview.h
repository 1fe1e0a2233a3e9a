// Previews of the stand-in data set for people: a PNG of every picture
// through its palette, a sheet of every font's glyphs on a checkerboard
// (labelled by character) in the palette of the picture it is drawn over,
// and a still of every sprite scene with its glyphs in their places.
#pragma once

#include <filesystem>
#include <string>

#include "tools/makedata/standin.h"

namespace StandIn {

// Writes the previews into directory (made when missing); false with a
// message when a file cannot be written.
bool WritePreviews(const DataSet& set, const std::filesystem::path& directory, std::string& error);

}  // namespace StandIn
