# The controls built on the toolkit's core: sliders, the multi-frame display,
# splash controls, the value display and the text fields.
target_sources(gui PRIVATE
  multi_frame_display.cpp
  slider.cpp
  splash_control.cpp
  text_controls.cpp)
