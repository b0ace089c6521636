# Fuzz targets for Drelin's decoder library. Each replays its seeds and regression files under
# CTest in the ordinary build.
set(DECODER_FUZZ_DIR ${PROJECT_SOURCE_DIR}/fuzz/decoder)
if(TARGET drelin_decoder)
  foreach(fuzzer probe_fuzzer decoder_fuzzer)
    project_fuzzer(${fuzzer}
      SOURCES ${DECODER_FUZZ_DIR}/${fuzzer}.cpp
      DEPS drelin_decoder
      CORPUS ${DECODER_FUZZ_DIR}/corpus/${fuzzer})
  endforeach()
endif()
