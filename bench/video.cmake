# Video benchmarks of the camera viewer: each prints its ratio against a peer measured in the
# same run. Not part of CTest; run build/bench/<name>.
pkg_check_modules(BENCH_VIDEO_SWSCALE REQUIRED IMPORTED_TARGET libswscale libavutil)

project_benchmark(lumivo_i420_to_bgr_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/video/i420_to_bgr_benchmark.cpp
  DEPS lumivo_convert PkgConfig::BENCH_VIDEO_SWSCALE)

# The platform's stretching surface blit against libswscale's YUYV422 -> BGRA scale.
project_benchmark(platform_stretch_blit_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform/stretch_blit_benchmark.cpp
  DEPS platform PkgConfig::BENCH_VIDEO_SWSCALE)
