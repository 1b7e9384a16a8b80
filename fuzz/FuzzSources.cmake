# The fuzz targets' code without libFuzzer's entry point: built into every
# fuzz executable (fuzz/CMakeLists.txt) and into robustness_tests, which
# replays the corpora. Sets VX_FUZZ_SUPPORT_SOURCES, VX_FUZZ_INCLUDE_DIRS,
# VX_FUZZ_DEFINITIONS and VX_FUZZ_HAVE_WIRE.
set(_vx_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
set(_vx_root ${_vx_fuzz_dir}/..)
file(GLOB VX_FUZZ_SUPPORT_SOURCES CONFIGURE_DEPENDS ${_vx_fuzz_dir}/*.cpp ${_vx_fuzz_dir}/targets/*.cpp)
list(FILTER VX_FUZZ_SUPPORT_SOURCES EXCLUDE REGEX ".*/FuzzMain\\.cpp$")
set(VX_FUZZ_INCLUDE_DIRS ${_vx_fuzz_dir} ${_vx_root}/tests ${_vx_root})
set(VX_FUZZ_DEFINITIONS "")
# The demo host's message decoding is pure code (POCO only): fuzz it once it is there.
if(EXISTS ${_vx_root}/demo/WireProtocol.cpp AND EXISTS ${_vx_root}/demo/JsonText.cpp)
  set(VX_FUZZ_HAVE_WIRE ON)
  list(APPEND VX_FUZZ_SUPPORT_SOURCES ${_vx_root}/demo/WireProtocol.cpp ${_vx_root}/demo/JsonText.cpp
       ${_vx_root}/demo/FiniteNumber.cpp)
  list(APPEND VX_FUZZ_INCLUDE_DIRS ${_vx_root}/demo)
  list(APPEND VX_FUZZ_DEFINITIONS VX_FUZZ_HAVE_WIRE)
else()
  set(VX_FUZZ_HAVE_WIRE OFF)
  list(FILTER VX_FUZZ_SUPPORT_SOURCES EXCLUDE REGEX ".*/WireDecodeTarget\\.cpp$")
endif()
