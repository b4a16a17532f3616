# Helpers shared by every directory of the project.

# link_as_module(TARGET): a Windows DLL that a host loads and unloads is
# linked with the runtime of PLUGIN_MODULE_LINK_DRIVER (the toolchain's
# win32-thread driver; see cmake/module-link), so every unload gives back
# what its load took.
function(link_as_module target)
  if(PLUGIN_MODULE_LINK_DRIVER)
    find_program(module_link_driver ${PLUGIN_MODULE_LINK_DRIVER} REQUIRED)
    set_target_properties(${target} PROPERTIES RULE_LAUNCH_LINK
      "${CMAKE_SOURCE_DIR}/cmake/module-link ${CMAKE_CXX_COMPILER} ${module_link_driver}")
  endif()
endfunction()

# ship_stripped(TARGET DIRECTORY): after each build, a stripped copy of the
# DLL in DIRECTORY, as it ships. The symbols stay beside the build's DLL as
# NAME.dll.debug, named by the copy's debug link; stripping keeps every
# section where it was, so a crash's module+offset reads the same against
# either file.
function(ship_stripped target directory)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> $<TARGET_FILE:${target}>.debug
    COMMAND ${CMAKE_STRIP} --strip-all -o ${directory}/$<TARGET_FILE_NAME:${target}> $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE:${target}>.debug
            ${directory}/$<TARGET_FILE_NAME:${target}>
    VERBATIM)
endfunction()

# add_plugin_module(NAME SOURCES src... LIBRARIES lib... [RESOURCES file.rc...] [NO_DIST])
# Builds a 32-bit Windows module NAME.dll whose only export is `main`, linked
# with the framework's Windows entry (load hook and export), and puts it in
# dist/ stripped (test modules stay in the build tree with NO_DIST), its
# symbols beside the build (ship_stripped).
function(add_plugin_module name)
  cmake_parse_arguments(ARG "NO_DIST" "" "SOURCES;LIBRARIES;RESOURCES" ${ARGN})
  if(NOT PLUGIN_WINDOWS)
    return()
  endif()
  add_library(${name} SHARED ${ARG_SOURCES} ${ARG_RESOURCES}
              ${CMAKE_SOURCE_DIR}/framework/win/module.def)
  # The resource scripts name the bitmaps of res/ beside them; a redrawn
  # bitmap (tools/make-faces) must rebuild the module, which the resource
  # compiler's dependencies do not tell.
  foreach(resource ${ARG_RESOURCES})
    get_filename_component(resource_dir ${resource} DIRECTORY)
    file(GLOB bitmaps CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${resource_dir}/res/*.bmp")
    set_source_files_properties(${resource} PROPERTIES OBJECT_DEPENDS "${bitmaps}")
  endforeach()
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
  target_link_libraries(${name} PRIVATE framework_win ${ARG_LIBRARIES})
  target_link_options(${name} PRIVATE -Wl,--kill-at -Wl,--exclude-all-symbols)
  link_as_module(${name})
  if(ARG_NO_DIST)
    return()
  endif()
  ship_stripped(${name} ${DIST_DIR})
endfunction()

# add_project_test(NAME SOURCES src... LIBRARIES lib... [GUI] [TIMEOUT s] [LABELS l...])
# A GoogleTest program registered with CTest. In the Windows build it runs
# through Wine (the cross-compiling emulator); GUI tests also run under a
# virtual X display.
function(add_project_test name)
  cmake_parse_arguments(ARG "GUI" "TIMEOUT" "SOURCES;LIBRARIES;LABELS;RESOURCES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${ARG_RESOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} gtest gtest_main)
  if(NOT PLUGIN_WINDOWS)
    target_link_libraries(${name} PRIVATE pthread)
  endif()
  target_compile_definitions(${name} PRIVATE
    PROJECT_SOURCE_DIR="${CMAKE_SOURCE_DIR}" PROJECT_DIST_DIR="${DIST_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  if(PLUGIN_WINDOWS AND ARG_GUI)
    # Window tests get a display and a Wine prefix of this build tree, and
    # run one at a time: cursor, keyboard and desktop are shared state.
    add_test(NAME ${name}
             COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wine-gui
                     ${CMAKE_SOURCE_DIR}/tools/wine-gui-run $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wine_input)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()

# add_module_test(NAME MODULE target SOURCES src... LIBRARIES lib...
#                 [NATIVE_SOURCES src...] [NATIVE_LIBRARIES lib...] [LABELS l...])
# A test of a module through `main` and its record, with the test host and
# the module-under-test fixture of tests/support (linked in). In the Windows
# build it loads the real DLL of MODULE (built first); natively the module's
# entry steps are linked in instead: NATIVE_SOURCES and NATIVE_LIBRARIES.
function(add_module_test name)
  cmake_parse_arguments(ARG "" "MODULE" "SOURCES;LIBRARIES;NATIVE_SOURCES;NATIVE_LIBRARIES;LABELS"
                        ${ARGN})
  set(labels)
  if(ARG_LABELS)
    set(labels LABELS ${ARG_LABELS})
  endif()
  set(sources ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/module_under_test_main.cpp)
  if(PLUGIN_WINDOWS)
    add_project_test(${name} SOURCES ${sources} LIBRARIES test_support ${ARG_LIBRARIES} ${labels})
    add_dependencies(${name} ${ARG_MODULE})
    target_compile_definitions(${name} PRIVATE
      MODULE_UNDER_TEST_FILE="$<TARGET_FILE:${ARG_MODULE}>")
  else()
    add_project_test(${name} SOURCES ${sources} ${ARG_NATIVE_SOURCES}
                     LIBRARIES test_support ${ARG_LIBRARIES} ${ARG_NATIVE_LIBRARIES} ${labels})
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()
