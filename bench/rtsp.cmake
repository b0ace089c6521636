# Receiving cost of the RTSP library (rtsp-receive) against ffmpeg on the test camera.
# Not part of CTest: `cmake --build BUILD --target bench_rtsp` runs it (about a minute and a
# half, plus the clip's making the first time).
if(TARGET rtsp-receive)
  add_custom_target(bench_rtsp
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/rtsp/receive_bench.py
            --receiver $<TARGET_FILE:rtsp-receive> --clip-dir ${CMAKE_BINARY_DIR}/bench/clips
    DEPENDS rtsp-receive
    USES_TERMINAL
    COMMENT "rtsp-receive against ffmpeg: CPU per received frame and packets lost")
endif()
