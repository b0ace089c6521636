# Sound codec benchmarks of the camera viewer against spandsp on the same samples in the same
# run; each prints its ratio. Not part of CTest; run build/bench/lumivo_audio_codec_benchmark.
pkg_check_modules(BENCH_AUDIO_SPANDSP REQUIRED IMPORTED_TARGET spandsp)
find_package(benchmark REQUIRED)

project_benchmark(lumivo_audio_codec_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio/codec_benchmark.cpp
  DEPS lumivo_audio PkgConfig::BENCH_AUDIO_SPANDSP benchmark::benchmark)
