# The fuzz targets' code without libFuzzer's entry point: built into every
# fuzz executable (fuzz/CMakeLists.txt) and into robustness_tests, which
# replays the corpora. Sets VX_FUZZ_SUPPORT_SOURCES, VX_FUZZ_INCLUDE_DIRS and
# VX_FUZZ_SERVER_LIBRARIES (the server's libraries the targets read input
# with: messages, the history query, the model file, HTTP requests and
# WebSocket frames).
set(_vx_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
set(_vx_root ${_vx_fuzz_dir}/..)
file(GLOB VX_FUZZ_SUPPORT_SOURCES CONFIGURE_DEPENDS ${_vx_fuzz_dir}/*.cpp ${_vx_fuzz_dir}/targets/*.cpp)
list(FILTER VX_FUZZ_SUPPORT_SOURCES EXCLUDE REGEX ".*/FuzzMain\\.cpp$")
set(VX_FUZZ_INCLUDE_DIRS ${_vx_fuzz_dir} ${_vx_root}/tests ${_vx_root})
set(VX_FUZZ_SERVER_LIBRARIES vx_server_wire vx_server_history vx_server_modelfile vx_server_frontdoor vx_server_browsers
    vx_server_base)
foreach(lib ${VX_FUZZ_SERVER_LIBRARIES})
  if(NOT TARGET ${lib})
    message(FATAL_ERROR "The fuzz targets need the server's library ${lib} (server/)")
  endif()
endforeach()
