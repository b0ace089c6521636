# Fuzz targets for what the RTSP library and the camera viewer's RTSP operations read from a
# peer. Each replays its seeds and regression files under CTest in the ordinary build.
set(RTSP_FUZZ_DIR ${PROJECT_SOURCE_DIR}/fuzz/rtsp)
if(TARGET rtsp AND TARGET lumivo_rtsp_changes)
  foreach(fuzzer rtsp_reply_fuzzer sdp_fuzzer rtp_fuzzer jpeg_header_fuzzer
                 auth_challenge_fuzzer)
    project_fuzzer(${fuzzer}
      SOURCES ${RTSP_FUZZ_DIR}/${fuzzer}.cpp
      DEPS rtsp lumivo_rtsp_changes
      CORPUS ${RTSP_FUZZ_DIR}/corpus/${fuzzer})
  endforeach()
endif()
