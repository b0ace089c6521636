# Drelin playing one 704x576 MPEG-4 channel of the stream DVR simulator in the container against
# one-thread ffmpeg decoding the same elementary stream fed at the same pace: CPU per picture at
# steady state. Not part of CTest: `cmake --build BUILD --target bench_drelin` runs it (about a
# minute and a half, plus the clip's making the first time).
if(TARGET controlhost AND TARGET Drelin)
  add_custom_target(bench_drelin
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/drelin/live_bench.py
            --host $<TARGET_FILE:controlhost> --library $<TARGET_FILE:Drelin>
            --simulator ${PROJECT_SOURCE_DIR}/testbed/stream_dvr_sim.py
            --clip-dir ${CMAKE_BINARY_DIR}/bench/clips
    DEPENDS controlhost Drelin
    USES_TERMINAL
    COMMENT "Drelin against one-thread ffmpeg: CPU per picture")
endif()

# The ADPCM player's decoding step against libavcodec's adpcm_ima_wav on the same ffmpeg-made
# blocks: samples per second and the ratio. Not part of CTest; run
# build/bench/drelin_adpcm_benchmark.
if(TARGET drelin_core)
  pkg_check_modules(BENCH_DRELIN_AVCODEC REQUIRED IMPORTED_TARGET libavcodec libavutil)
  find_package(benchmark REQUIRED)
  project_benchmark(drelin_adpcm_benchmark
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/drelin/adpcm_benchmark.cpp
    DEPS drelin_core platform PkgConfig::BENCH_DRELIN_AVCODEC benchmark::benchmark)
endif()
