# Lumivo playing the test camera in the container against ffmpeg on the same stream: CPU per
# presented H.264 picture (1280x720, 1920x1080) at steady state against ffmpeg on one thread
# (and, for reference, its default threads), and the time to the first picture from a fresh
# process on both sides. Not part of CTest: `cmake --build BUILD --target bench_lumivo` runs it
# (about three minutes, plus the clips' making the first time).
if(TARGET controlhost AND TARGET Lumivo)
  add_custom_target(bench_lumivo
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/lumivo/live_bench.py
            --host $<TARGET_FILE:controlhost> --library $<TARGET_FILE:Lumivo>
            --clip-dir ${CMAKE_BINARY_DIR}/bench/clips
    DEPENDS controlhost Lumivo
    USES_TERMINAL
    COMMENT "Lumivo against one-thread ffmpeg: CPU per picture and time to the first picture")
endif()
# N Lumivo controls on one page against N one-thread ffmpeg processes (N = 4 and 8, 1280x720
# H.264, cells of the picture's size): CPU per presented picture at steady state, pictures not
# presented, resident memory per control. Not part of CTest:
# `cmake --build BUILD --target bench_lumivo_scale` runs it (about two minutes).
if(TARGET controlhost AND TARGET Lumivo)
  add_custom_target(bench_lumivo_scale
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/lumivo/scale_bench.py
            --host $<TARGET_FILE:controlhost> --library $<TARGET_FILE:Lumivo>
            --clip-dir ${CMAKE_BINARY_DIR}/bench/clips
    DEPENDS controlhost Lumivo
    USES_TERMINAL
    COMMENT "N Lumivo controls on one page against N ffmpeg processes")
endif()
# Lumivo showing and recording 1280x720 H.264 against one-thread ffmpeg copying the same
# stream into an AVI file while decoding it: CPU per picture at steady state over the same
# stretch, and the recording's pictures against those shown (held back, lost). Not part of
# CTest: `cmake --build BUILD --target bench_lumivo_record` runs it (about a minute).
if(TARGET controlhost AND TARGET Lumivo)
  add_custom_target(bench_lumivo_record
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/lumivo/record_bench.py
            --host $<TARGET_FILE:controlhost> --library $<TARGET_FILE:Lumivo>
            --clip-dir ${CMAKE_BINARY_DIR}/bench/clips
    DEPENDS controlhost Lumivo
    USES_TERMINAL
    COMMENT "Lumivo recording against ffmpeg -c copy: CPU per picture, the file's pictures")
endif()
# Full screen through DirectDraw surfaces on the 1920x1080 screen against one-thread ffmpeg
# scaling the same stream to the screen size with libswscale, H.264 at 1280x720 and 1920x1080:
# CPU per picture at steady state. Not part of CTest: `cmake --build BUILD --target
# bench_lumivo_full_screen` runs it (about two minutes, plus the clips' making the first time).
if(TARGET controlhost AND TARGET Lumivo)
  add_custom_target(bench_lumivo_full_screen
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/lumivo/full_screen_bench.py
            --host $<TARGET_FILE:controlhost> --library $<TARGET_FILE:Lumivo>
            --clip-dir ${CMAKE_BINARY_DIR}/bench/clips
    DEPENDS controlhost Lumivo
    USES_TERMINAL
    COMMENT "Lumivo full screen against ffmpeg scaling to the screen: CPU per picture")
endif()
# A page of four Lumivo controls (H.264 and MPEG-4 at 1280x720, Motion JPEG and H.264 at
# 640x480) playing for ten minutes under a script that counts their pictures every 30 s: the
# container's resident memory at each count, and its growth after the first minute (goal: under
# 1 MB). Not part of CTest: `cmake --build BUILD --target bench_lumivo_soak` runs it (about
# eleven minutes, plus the clips' making the first time); bench/lumivo/soak_bench.py --minutes N
# runs it for another length.
if(TARGET controlhost AND TARGET Lumivo)
  add_custom_target(bench_lumivo_soak
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/lumivo/soak_bench.py
            --host $<TARGET_FILE:controlhost> --library $<TARGET_FILE:Lumivo>
            --clip-dir ${CMAKE_BINARY_DIR}/bench/clips --minutes 10
    DEPENDS controlhost Lumivo
    USES_TERMINAL
    COMMENT "A page of four Lumivo controls for ten minutes: resident memory growth")
endif()
