// The bitmap resources of the two editor modules.
#pragma once

#include <string>
#include <vector>

#include "raster.h"

namespace facegen {

struct Face {
  int resourceId;
  std::string file;  // relative to the project root
  Image image;
};

// Resources 1001 .. 1004: face, about page, number box, slider handle.
std::vector<Face> widenerFaces();
// Resources 101 .. 104: face, about page, slider handle, picture strip.
std::vector<Face> spatializerFaces();

// Previews of the assembled editors (handle and picture placed as the editor
// places them for a few amounts), for looking at the faces together.
struct Mockup {
  std::string name;
  Image image;
};
std::vector<Mockup> widenerMockups(const std::vector<Face>& faces);
std::vector<Mockup> spatializerMockups(const std::vector<Face>& faces);

}  // namespace facegen
