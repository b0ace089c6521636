# Drelin's decoder library against libavcodec (one thread) and xvidcore on the same MPEG-4
# streams, made by ffmpeg when the benchmark starts. Not part of CTest; run
# build/bench/drelin_decoder_benchmark.
if(TARGET drelin_decoder)
  pkg_check_modules(BENCH_DECODER_AV REQUIRED IMPORTED_TARGET libavcodec libavutil)
  find_library(BENCH_DECODER_XVID xvidcore REQUIRED)
  project_benchmark(drelin_decoder_benchmark
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/decoder/decoder_benchmark.cpp
    DEPS drelin_decoder PkgConfig::BENCH_DECODER_AV ${BENCH_DECODER_XVID})
endif()
