# Snapshot encoding: CImage::Save against tjCompress2 in process (and cjpeg). Not part of
# CTest; run build/bench/lumivo_snapshot_jpeg_benchmark.
pkg_check_modules(BENCH_TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
project_benchmark(lumivo_snapshot_jpeg_benchmark
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/snapshot/snapshot_jpeg_benchmark.cpp
  DEPS platform PkgConfig::BENCH_TURBOJPEG)
