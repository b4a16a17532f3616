# The parameterised effect pattern of the editor modules (program memory and
# state blocks, the set-up that rebuilds the processing block, the chunked
# processing base, the records both modules' parameter tables share), part of
# the framework library.
target_sources(framework PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/block_processor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/parameterised_effect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_table.cpp)
