# Fuzz targets for what Kavrin reads from a pull DVR: the login and picture replies, and the
# pictures through the decoder glue. Each replays its seeds under CTest in the ordinary build.
set(KAVRIN_FUZZ_DIR ${PROJECT_SOURCE_DIR}/fuzz/kavrin)
if(TARGET kavrin_protocol AND TARGET kavrin_decoder)
  project_fuzzer(kavrin_reply_fuzzer
    SOURCES ${KAVRIN_FUZZ_DIR}/reply_fuzzer.cpp
    DEPS kavrin_protocol
    CORPUS ${KAVRIN_FUZZ_DIR}/corpus/reply_fuzzer)
  project_fuzzer(kavrin_decoder_fuzzer
    SOURCES ${KAVRIN_FUZZ_DIR}/decoder_fuzzer.cpp
    DEPS kavrin_decoder
    CORPUS ${KAVRIN_FUZZ_DIR}/corpus/decoder_fuzzer)
endif()
if(TARGET kavrin_protocol AND TARGET kavrin_sound)
  project_fuzzer(kavrin_audio_fuzzer
    SOURCES ${KAVRIN_FUZZ_DIR}/audio_fuzzer.cpp
    DEPS kavrin_protocol kavrin_sound
    CORPUS ${KAVRIN_FUZZ_DIR}/corpus/audio_fuzzer)
endif()
if(TARGET kavrin_recorder)
  project_fuzzer(kavrin_avi_layout_fuzzer
    SOURCES ${KAVRIN_FUZZ_DIR}/avi_layout_fuzzer.cpp
    DEPS kavrin_recorder
    CORPUS ${KAVRIN_FUZZ_DIR}/corpus/avi_layout_fuzzer)
endif()
