# Lumivo playing the test camera in the container against ffmpeg on the same stream: CPU per
# presented H.264 picture (1280x720, 1920x1080) and the time to the first picture. Not part of
# CTest: `cmake --build BUILD --target bench_lumivo` runs it (about a minute, plus the clips'
# making the first time).
if(TARGET controlhost AND TARGET Lumivo)
  add_custom_target(bench_lumivo
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/lumivo/live_bench.py
            --host $<TARGET_FILE:controlhost> --library $<TARGET_FILE:Lumivo>
            --clip-dir ${CMAKE_BINARY_DIR}/bench/clips
    DEPENDS controlhost Lumivo
    USES_TERMINAL
    COMMENT "Lumivo against ffmpeg: CPU per presented picture and time to the first picture")
endif()
# N Lumivo controls on one page against N ffmpeg processes (N = 4 and 8, 1280x720 H.264): CPU
# per presented picture, pictures not presented, resident memory per control. Not part of
# CTest: `cmake --build BUILD --target bench_lumivo_scale` runs it (about two minutes).
if(TARGET controlhost AND TARGET Lumivo)
  add_custom_target(bench_lumivo_scale
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/lumivo/scale_bench.py
            --host $<TARGET_FILE:controlhost> --library $<TARGET_FILE:Lumivo>
            --clip-dir ${CMAKE_BINARY_DIR}/bench/clips
    DEPENDS controlhost Lumivo
    USES_TERMINAL
    COMMENT "N Lumivo controls on one page against N ffmpeg processes")
endif()
# Lumivo playing and recording 1280x720 H.264 against ffmpeg copying the same stream into an
# AVI file while decoding it: CPU per recorded picture, and recording's added cost against
# `-c copy -f avi` alone. Not part of CTest: `cmake --build BUILD --target bench_lumivo_record`
# runs it (about two minutes).
if(TARGET controlhost AND TARGET Lumivo)
  add_custom_target(bench_lumivo_record
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/lumivo/record_bench.py
            --host $<TARGET_FILE:controlhost> --library $<TARGET_FILE:Lumivo>
            --clip-dir ${CMAKE_BINARY_DIR}/bench/clips
    DEPENDS controlhost Lumivo
    USES_TERMINAL
    COMMENT "Lumivo recording against ffmpeg -c copy: CPU per recorded picture")
endif()
# Full screen through DirectDraw surfaces against the window path at screen size, 1920x1080
# H.264: CPU per presented picture. Not part of CTest: `cmake --build BUILD --target
# bench_lumivo_full_screen` runs it (about a minute, plus the clip's making the first time).
if(TARGET controlhost AND TARGET Lumivo)
  add_custom_target(bench_lumivo_full_screen
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/lumivo/full_screen_bench.py
            --host $<TARGET_FILE:controlhost> --library $<TARGET_FILE:Lumivo>
            --clip-dir ${CMAKE_BINARY_DIR}/bench/clips
    DEPENDS controlhost Lumivo
    USES_TERMINAL
    COMMENT "Lumivo full screen against the window path: CPU per presented picture")
endif()
