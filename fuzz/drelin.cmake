# Fuzz targets for what Drelin reads from a DVR: stream packets and status replies, runs of
# packets through the frame reassembly, and sound frames through the ADPCM player. Each replays
# its seeds under CTest in the ordinary build.
set(DRELIN_FUZZ_DIR ${PROJECT_SOURCE_DIR}/fuzz/drelin)
if(TARGET drelin_core)
  foreach(fuzzer dvr_packet_fuzzer frame_assembler_fuzzer sound_frame_fuzzer)
    project_fuzzer(${fuzzer}
      SOURCES ${DRELIN_FUZZ_DIR}/${fuzzer}.cpp
      DEPS drelin_core platform
      CORPUS ${DRELIN_FUZZ_DIR}/corpus/${fuzzer})
  endforeach()
endif()
