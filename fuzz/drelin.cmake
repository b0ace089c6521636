# Fuzz targets for what Drelin reads from a DVR: stream packets and status replies, runs of
# packets through the frame reassembly, sound frames through the ADPCM player, and video frames
# through the decode step. Each replays its seeds under CTest in the ordinary build.
set(DRELIN_FUZZ_DIR ${PROJECT_SOURCE_DIR}/fuzz/drelin)
if(TARGET drelin_core)
  foreach(fuzzer dvr_packet_fuzzer frame_assembler_fuzzer sound_frame_fuzzer video_decode_fuzzer)
    project_fuzzer(${fuzzer}
      SOURCES ${DRELIN_FUZZ_DIR}/${fuzzer}.cpp
      DEPS drelin_core platform
      CORPUS ${DRELIN_FUZZ_DIR}/corpus/${fuzzer})
  endforeach()
endif()
