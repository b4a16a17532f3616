# The parameterised effect pattern of the editor modules (program memory and
# state blocks, the set-up that rebuilds the processing block), part of the
# framework library, on framework_blocks: the chunked processing base and
# the records both modules' parameter tables share. Those two need nothing
# but the C++ library, so the LV2 plug-ins, which run the modules' blocks
# without the framework, link them alone.
add_library(framework_blocks STATIC
  ${CMAKE_CURRENT_LIST_DIR}/block_processor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_table.cpp)
target_include_directories(framework_blocks PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(framework PUBLIC framework_blocks)
target_sources(framework PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/parameterised_effect.cpp)
