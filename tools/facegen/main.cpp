// facegen: draws the editor bitmaps of the widener and spatializer modules.
//
//   facegen ROOT                 write the BMP files under the project root
//   facegen ROOT --check         compare the BMP files with a fresh drawing;
//                                fails if any differs (stale resources).
//                                Pixels may differ by a couple of levels, as
//                                another machine's maths library may round
//                                the last bit of a gradient differently.
//   facegen ROOT --preview DIR [--zoom N]
//                                also write PNG copies to DIR for viewing
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "faces.h"

using namespace facegen;

namespace {

bool matches(const Image& drawn, const std::string& path) {
  Image stored(1, 1);
  if (!readBmp(path, &stored) || stored.width() != drawn.width() ||
      stored.height() != drawn.height())
    return false;
  const std::vector<uint8_t> a = drawn.rgb8(), b = stored.rgb8();
  for (size_t i = 0; i < a.size(); ++i)
    if (std::abs(int(a[i]) - int(b[i])) > 2) return false;
  return true;
}

std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

int usage() {
  std::fprintf(stderr, "usage: facegen ROOT [--check] [--preview DIR [--zoom N]]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string root = argv[1];
  bool check = false;
  std::string previewDir;
  int zoom = 1;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--check") {
      check = true;
    } else if (a == "--preview" && i + 1 < argc) {
      previewDir = argv[++i];
    } else if (a == "--zoom" && i + 1 < argc) {
      zoom = std::max(1, std::atoi(argv[++i]));
    } else {
      return usage();
    }
  }

  std::vector<Face> faces = widenerFaces();
  for (Face& f : spatializerFaces()) faces.push_back(std::move(f));

  int failures = 0;
  for (const Face& f : faces) {
    const std::string path = root + "/" + f.file;
    std::string error;
    if (check) {
      if (!matches(f.image, path)) {
        std::fprintf(
            stderr,
            "facegen: %s (resource %d) is not what the drawing code makes; run tools/make-faces\n",
            f.file.c_str(), f.resourceId);
        ++failures;
      }
    } else if (!writeBmp(f.image, path, &error)) {
      std::fprintf(stderr, "facegen: %s\n", error.c_str());
      return 1;
    } else {
      std::printf("%5d  %3d x %3d  %s\n", f.resourceId, f.image.width(), f.image.height(),
                  f.file.c_str());
    }
    if (!previewDir.empty()) {
      const std::string module =
          f.file.find("widener") != std::string::npos ? "widener" : "spatializer";
      const std::string png = previewDir + "/" + module + "_" + std::to_string(f.resourceId) + "_" +
                              baseName(f.file) + ".png";
      if (!writePng(zoom > 1 ? f.image.enlarged(zoom) : f.image, png, &error)) {
        std::fprintf(stderr, "facegen: %s\n", error.c_str());
        return 1;
      }
    }
  }
  if (!previewDir.empty()) {
    std::vector<Face> widener(faces.begin(), faces.begin() + 4);
    std::vector<Face> spatializer(faces.begin() + 4, faces.end());
    std::vector<Mockup> mockups = widenerMockups(widener);
    for (Mockup& m : spatializerMockups(spatializer)) mockups.push_back(std::move(m));
    for (const Mockup& m : mockups) {
      std::string error;
      if (!writePng(zoom > 1 ? m.image.enlarged(zoom) : m.image, previewDir + "/" + m.name + ".png",
                    &error)) {
        std::fprintf(stderr, "facegen: %s\n", error.c_str());
        return 1;
      }
    }
  }
  return failures ? 1 : 0;
}
