# Kavrin playing the pull DVR simulator's 320x240 channel in the container against one-thread
# ffmpeg decoding the same stream fed at the same pace: CPU per picture at steady state; and a
# second container with the sound session on too: CPU per second, sound on against off. Not
# part of CTest: `cmake --build BUILD --target bench_kavrin` runs it (about a minute and a half).
if(TARGET controlhost AND TARGET Kavrin)
  add_custom_target(bench_kavrin
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/kavrin/live_bench.py
            --host $<TARGET_FILE:controlhost> --library $<TARGET_FILE:Kavrin>
            --clip-dir ${CMAKE_BINARY_DIR}/bench/clips
    DEPENDS controlhost Kavrin
    USES_TERMINAL
    COMMENT "Kavrin against one-thread ffmpeg: CPU per picture; sound on against off")
endif()

# The GSM 06.10 converters against bare libgsm calls and ffmpeg's libgsm_ms on the same 60 s
# of PCM: seconds of sound per CPU second and the ratios. Not part of CTest; run
# build/bench/kavrin_gsm_benchmark.
if(TARGET kavrin_sound)
  find_package(benchmark REQUIRED)
  project_benchmark(kavrin_gsm_benchmark
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/kavrin/gsm_benchmark.cpp
    DEPS kavrin_sound benchmark::benchmark)
endif()

# The recorder calls against ffmpeg's mpeg4 encoder on the same 320x240 frames: CPU per
# picture and the ratio. Not part of CTest; run build/bench/kavrin_recorder_benchmark.
if(TARGET kavrin_recorder)
  project_benchmark(kavrin_recorder_benchmark
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/kavrin/recorder_benchmark.cpp
    DEPS kavrin_recorder)
endif()
