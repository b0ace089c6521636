#include "rtsp/payload_sources.h"

#include "rtsp/jpeg_header.h"

// ---------------------------------------------------------------------------------------
// H.264, RFC 6184

H264VideoRTPSource* H264VideoRTPSource::createNew(UsageEnvironment& env, int socket,
                                                  unsigned char rtpPayloadFormat,
                                                  unsigned rtpTimestampFrequency) {
  return new H264VideoRTPSource(env, socket, rtpPayloadFormat, rtpTimestampFrequency);
}

bool H264VideoRTPSource::processSpecialHeader(BufferedPacket& packet,
                                              unsigned& resultSpecialHeaderSize) {
  unsigned char* data = packet.data();
  unsigned size = packet.dataSize();
  if (size < 1) return false;
  fCurPacketNALUnitType = data[0] & 0x1f;
  switch (fCurPacketNALUnitType) {
    case 24:  // STAP-A, 5.7.1: the NAL units follow, each with a 16-bit size
      resultSpecialHeaderSize = 1;
      fCurrentPacketBeginsFrame = fCurrentPacketCompletesFrame = true;
      return true;
    case 28: {  // FU-A, 5.8
      if (size < 2) return false;
      bool start = data[1] & 0x80;
      bool end = data[1] & 0x40;
      if (start) {
        // The NAL unit header is rebuilt from the FU indicator's F and NRI bits and the FU
        // header's type, in place of the FU header.
        data[1] = static_cast<unsigned char>((data[0] & 0xe0) | (data[1] & 0x1f));
        resultSpecialHeaderSize = 1;
      } else {
        resultSpecialHeaderSize = 2;
      }
      fCurrentPacketBeginsFrame = start;
      fCurrentPacketCompletesFrame = end;
      return true;
    }
    case 0:
    case 25:  // STAP-B, MTAP16, MTAP24 and FU-B need the interleaved mode, not offered
    case 26:
    case 27:
    case 29:
    case 30:
    case 31:
      return false;
    default:  // 1-23: a single NAL unit, 5.6
      resultSpecialHeaderSize = 0;
      fCurrentPacketBeginsFrame = fCurrentPacketCompletesFrame = true;
      return true;
  }
}

unsigned H264VideoRTPSource::nextEnclosedFrameSize(BufferedPacket& packet) {
  if (fCurPacketNALUnitType != 24) return packet.dataSize();
  if (packet.dataSize() < 2) return packet.dataSize();
  unsigned size = static_cast<unsigned>(packet.data()[0] << 8 | packet.data()[1]);
  packet.skip(2);
  return size;
}

// ---------------------------------------------------------------------------------------
// MPEG-4 Visual, RFC 3016

MPEG4ESVideoRTPSource* MPEG4ESVideoRTPSource::createNew(UsageEnvironment& env, int socket,
                                                        unsigned char rtpPayloadFormat,
                                                        unsigned rtpTimestampFrequency) {
  return new MPEG4ESVideoRTPSource(env, socket, rtpPayloadFormat, rtpTimestampFrequency);
}

bool MPEG4ESVideoRTPSource::processSpecialHeader(BufferedPacket& packet,
                                                 unsigned& resultSpecialHeaderSize) {
  // RFC 3016, 3.2: no payload header; the marker bit ends a VOP.
  resultSpecialHeaderSize = 0;
  fCurrentPacketBeginsFrame = fPreviousPacketHadMarker;
  fCurrentPacketCompletesFrame = packet.rtpMarkerBit();
  fPreviousPacketHadMarker = packet.rtpMarkerBit();
  return true;
}

// ---------------------------------------------------------------------------------------
// JPEG, RFC 2435

JPEGVideoRTPSource* JPEGVideoRTPSource::createNew(UsageEnvironment& env, int socket,
                                                  unsigned char rtpPayloadFormat,
                                                  unsigned rtpTimestampFrequency,
                                                  unsigned defaultWidth, unsigned defaultHeight) {
  return new JPEGVideoRTPSource(env, socket, rtpPayloadFormat, rtpTimestampFrequency, defaultWidth,
                                defaultHeight);
}

JPEGVideoRTPSource::JPEGVideoRTPSource(UsageEnvironment& env, int socket,
                                       unsigned char payloadFormat, unsigned frequency,
                                       unsigned defaultWidth, unsigned defaultHeight)
    : MultiFramedRTPSource(env, socket, payloadFormat, frequency),
      fDefaultWidth(defaultWidth),
      fDefaultHeight(defaultHeight) {}

bool JPEGVideoRTPSource::processSpecialHeader(BufferedPacket& packet,
                                              unsigned& resultSpecialHeaderSize) {
  rtsp::RtpJpegHeader header;
  if (!rtsp::ParseRtpJpegHeader(std::span<const uint8_t>(packet.data(), packet.dataSize()),
                                header)) {
    return false;
  }
  fCurrentPacketBeginsFrame = header.fragmentOffset == 0;
  fCurrentPacketCompletesFrame = packet.rtpMarkerBit();
  resultSpecialHeaderSize = 0;
  if (header.fragmentOffset != 0) {
    resultSpecialHeaderSize = static_cast<unsigned>(header.headerSize);
    return true;
  }
  // The first fragment: its payload headers give way to the picture's JFIF headers. A size
  // the header cannot carry (0, for sides over 2040) comes from the session description.
  unsigned width = header.width != 0 ? header.width : fDefaultWidth;
  unsigned height = header.height != 0 ? header.height : fDefaultHeight;
  // RFC 2435, 3.1.8: dynamic tables (Q 128-255) sent once may be left out of later pictures
  // (a zero length); the last ones received stand for them.
  if (header.q >= 128) {
    if (header.haveQuantTables) {
      fLastQuantTables.assign(header.quantTables.begin(), header.quantTables.end());
      fLastQuantPrecision = header.quantPrecision;
      fLastQ = header.q;
    } else if (!fLastQuantTables.empty() && fLastQ == header.q) {
      header.quantTables = fLastQuantTables;
      header.quantPrecision = fLastQuantPrecision;
      header.haveQuantTables = true;
    }
  }
  std::vector<uint8_t> jfif = rtsp::MakeJpegHeaders(header, width, height);
  if (jfif.empty()) return false;
  // The table spans point into the packet, so build the headers before skipping.
  packet.skip(static_cast<unsigned>(header.headerSize));
  return packet.prepend(jfif);
}

void JPEGVideoRTPSource::finishFrame() {
  // The payload normally ends without the EOI marker; add it (ISO/IEC 10918-1, B.2.1).
  if (fNumTruncatedBytes != 0) return;
  if (fFrameSize >= 2 && fTo[fFrameSize - 2] == 0xff && fTo[fFrameSize - 1] == 0xd9) return;
  static constexpr uint8_t kEndOfImage[] = {0xff, 0xd9};
  appendBytes(kEndOfImage);
}

// ---------------------------------------------------------------------------------------
// Other payloads

SimpleRTPSource* SimpleRTPSource::createNew(UsageEnvironment& env, int socket,
                                            unsigned char rtpPayloadFormat,
                                            unsigned rtpTimestampFrequency,
                                            char const* mimeTypeString, unsigned offset,
                                            bool doNormalMBitRule) {
  return new SimpleRTPSource(env, socket, rtpPayloadFormat, rtpTimestampFrequency, mimeTypeString,
                             offset, doNormalMBitRule);
}

SimpleRTPSource::SimpleRTPSource(UsageEnvironment& env, int socket, unsigned char payloadFormat,
                                 unsigned frequency, char const* mimeType, unsigned offset,
                                 bool mBitRule)
    : MultiFramedRTPSource(env, socket, payloadFormat, frequency),
      fMIMEtypeString(mimeType != nullptr ? mimeType : ""),
      fOffset(offset),
      fUseMBitForFrameEnd(mBitRule) {}

bool SimpleRTPSource::processSpecialHeader(BufferedPacket& packet,
                                           unsigned& resultSpecialHeaderSize) {
  if (packet.dataSize() < fOffset) return false;
  resultSpecialHeaderSize = fOffset;
  fCurrentPacketBeginsFrame = fUseMBitForFrameEnd ? fPreviousPacketCompletedFrame : true;
  fCurrentPacketCompletesFrame = fUseMBitForFrameEnd ? packet.rtpMarkerBit() : true;
  fPreviousPacketCompletedFrame = fCurrentPacketCompletesFrame;
  return true;
}
