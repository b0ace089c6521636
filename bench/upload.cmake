# Lumivo uploading its microphone in the container against ffmpeg posting the same recording:
# CPU seconds per minute of sound for G.726-32, G.726-24 and u-law, and the ratio. Not part of
# CTest: `cmake --build BUILD --target bench_lumivo_upload` runs it (about six minutes: each
# side sends a one-minute recording in real time per format).
if(TARGET controlhost AND TARGET Lumivo)
  add_custom_target(bench_lumivo_upload
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/upload/upload_bench.py
            --host $<TARGET_FILE:controlhost> --library $<TARGET_FILE:Lumivo>
            --clip-dir ${CMAKE_BINARY_DIR}/bench/clips
    DEPENDS controlhost Lumivo
    USES_TERMINAL
    COMMENT "Lumivo's audio upload against ffmpeg: CPU per minute of sound")
endif()
