# Window tests of the controls (sliders, the multi-frame display, splash
# controls, the value display and the text fields), each program with the
# controls' own test face.
foreach(area slider display_controls text_controls control_paths)
  set(name gui_${area}_test)
  add_project_test(${name} GUI TIMEOUT 900
    SOURCES ${GUI_TEST_DIR}/${area}_test.cpp ${GUI_TEST_DIR}/controls_harness.cpp
            ${GUI_TEST_DIR}/gui_test_support.cpp
    RESOURCES ${GUI_TEST_DIR}/controls_face.rc
    LIBRARIES gui window_test_support test_support)
  target_include_directories(${name} PRIVATE ${GUI_TEST_DIR})
endforeach()
