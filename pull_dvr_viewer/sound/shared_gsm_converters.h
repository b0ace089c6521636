#pragma once
// The process-wide GSM 6.10 converters that every control of the process shares, one each way.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The process-wide GSM 6.10 converters (sound/gsm_converter.h), opened at module start and
// closed at exit: the decoder for playback, the encoder for capture. Open* returns whether
// the converter works; a closed or failed converter converts nothing (false, *out empty).
bool OpenGsmDecoder();
bool OpenGsmEncoder();
void CloseGsmDecoder();
void CloseGsmEncoder();
// One buffer through the decoder (GSM 6.10 blocks to 16-bit PCM) or the encoder (the other
// way); bytes short of a whole block wait for the next buffer of the same stream.
bool ConvertGsmToPcm(const uint8_t* source, size_t length, std::vector<uint8_t>* out);
bool ConvertPcmToGsm(const uint8_t* source, size_t length, std::vector<uint8_t>* out);
// A new sound stream one way: the kept bytes and the codec's history are forgotten.
void ResetGsmDecoder();
void ResetGsmEncoder();
