// A slider that stands for one parameter of the effect.
//
// The frame names a drag's gesture requests after the dragged control's tag,
// but the host must hear about the parameter the slider changes. For the
// length of a press the slider therefore carries the parameter's index as
// its tag; an editor that uses it tells its controls apart by identity, not
// by tag.
//
// [ui thread]
#pragma once

#include <cstdint>

#include "gui/geometry.h"

class Canvas;

template <class SliderType, int32_t kParameter>
class ParameterSlider : public SliderType {
 public:
  using SliderType::SliderType;

  void onMouseDown(Canvas* canvas, Point& where) override {
    const int32_t ownTag = this->tag;
    this->tag = kParameter;
    SliderType::onMouseDown(canvas, where);
    this->tag = ownTag;
  }
};
