# The controls built on the toolkit's core: sliders, the multi-frame display,
# splash controls, the value display and the text fields, and the steps the
# module editors share when they show a face.
target_sources(gui PRIVATE
  amount_editor.cpp
  editor_face.cpp
  multi_frame_display.cpp
  slider.cpp
  splash_control.cpp
  text_controls.cpp)
