# The fuzz targets' code without libFuzzer's entry point: built into every
# fuzz executable (fuzz/CMakeLists.txt) and into robustness_tests, which
# replays the corpora. Sets VX_FUZZ_SUPPORT_SOURCES, VX_FUZZ_INCLUDE_DIRS,
# VX_FUZZ_DEFINITIONS, VX_FUZZ_HAVE_WIRE and VX_FUZZ_HAVE_FILES.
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

# The demo host's readers of outside input besides messages: the history
# query and the model file (with the alarm, broker and trend panel parts it
# reads). Pure code over POCO; the block kinds they check against need the
# embedded starting documents, generated here as the demo host does.
set(_vx_fuzz_file_sources ModelFile AlarmFile MqttSettings TrendPanel GridLayout BlockKinds EmbeddedFiles
    HistoryQuery HistoryAnswer HistoryStore HistorySeries HistoryBuckets ValueQuality)
set(VX_FUZZ_HAVE_FILES ${VX_FUZZ_HAVE_WIRE})
foreach(src ${_vx_fuzz_file_sources})
  if(NOT EXISTS ${_vx_root}/demo/${src}.cpp)
    set(VX_FUZZ_HAVE_FILES OFF)
  endif()
endforeach()
if(VX_FUZZ_HAVE_FILES)
  foreach(src ${_vx_fuzz_file_sources})
    list(APPEND VX_FUZZ_SUPPORT_SOURCES ${_vx_root}/demo/${src}.cpp)
  endforeach()
  if(NOT TARGET vx_fuzz_embed)
    add_executable(vx_fuzz_embed ${_vx_root}/demo/tools/EmbedFiles.cpp)
  endif()
  foreach(_vx_pair documents:startingDocumentFiles models:demoModelFiles)
    string(REPLACE ":" ";" parts ${_vx_pair})
    list(GET parts 0 folder)
    list(GET parts 1 function)
    file(GLOB _vx_embedded CONFIGURE_DEPENDS ${_vx_root}/demo/${folder}/*.json)
    set(_vx_embedded_cpp ${CMAKE_CURRENT_BINARY_DIR}/FuzzEmbedded_${folder}.cpp)
    add_custom_command(OUTPUT ${_vx_embedded_cpp}
                       COMMAND vx_fuzz_embed ${_vx_embedded_cpp} ${function} ${_vx_root}/demo/${folder} ${_vx_embedded}
                       DEPENDS vx_fuzz_embed ${_vx_embedded} VERBATIM)
    list(APPEND VX_FUZZ_SUPPORT_SOURCES ${_vx_embedded_cpp})
  endforeach()
  list(APPEND VX_FUZZ_DEFINITIONS VX_FUZZ_HAVE_FILES)
else()
  list(FILTER VX_FUZZ_SUPPORT_SOURCES EXCLUDE REGEX ".*/(HistoryQuery|ModelFile)Target\\.cpp$")
endif()
