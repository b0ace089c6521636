#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtsp/rtp_source.h"

// H.264 over RTP, RFC 6184: single NAL unit packets, STAP-A and FU-A (non-interleaved mode).
// Each delivered frame is one NAL unit without a start code.
class H264VideoRTPSource : public MultiFramedRTPSource {
 public:
  static H264VideoRTPSource* createNew(UsageEnvironment& env, int socket,
                                       unsigned char rtpPayloadFormat,
                                       unsigned rtpTimestampFrequency = 90000);
  char const* MIMEtype() const override { return "video/H264"; }

 protected:
  using MultiFramedRTPSource::MultiFramedRTPSource;
  bool processSpecialHeader(BufferedPacket& packet, unsigned& resultSpecialHeaderSize) override;
  unsigned nextEnclosedFrameSize(BufferedPacket& packet) override;

 private:
  unsigned char fCurPacketNALUnitType = 0;
};

// MPEG-4 Visual elementary stream over RTP, RFC 3016, 3: a frame ends at the marker bit.
class MPEG4ESVideoRTPSource : public MultiFramedRTPSource {
 public:
  static MPEG4ESVideoRTPSource* createNew(UsageEnvironment& env, int socket,
                                          unsigned char rtpPayloadFormat,
                                          unsigned rtpTimestampFrequency = 90000);
  char const* MIMEtype() const override { return "video/MP4V-ES"; }

 protected:
  using MultiFramedRTPSource::MultiFramedRTPSource;
  bool processSpecialHeader(BufferedPacket& packet, unsigned& resultSpecialHeaderSize) override;

 private:
  bool fPreviousPacketHadMarker = true;
};

// Motion JPEG over RTP, RFC 2435: each delivered frame is a complete JFIF picture, its
// headers rebuilt from the RTP JPEG header. The SDP's width and height stand in for a
// picture size the header cannot carry (over 2040 pixels).
class JPEGVideoRTPSource : public MultiFramedRTPSource {
 public:
  static JPEGVideoRTPSource* createNew(UsageEnvironment& env, int socket,
                                       unsigned char rtpPayloadFormat = 26,
                                       unsigned rtpTimestampFrequency = 90000,
                                       unsigned defaultWidth = 0, unsigned defaultHeight = 0);
  char const* MIMEtype() const override { return "video/JPEG"; }

 protected:
  JPEGVideoRTPSource(UsageEnvironment& env, int socket, unsigned char payloadFormat,
                     unsigned frequency, unsigned defaultWidth, unsigned defaultHeight);
  bool processSpecialHeader(BufferedPacket& packet, unsigned& resultSpecialHeaderSize) override;
  void finishFrame() override;

 private:
  unsigned fDefaultWidth;
  unsigned fDefaultHeight;
  std::vector<uint8_t> fLastQuantTables;  // of the last picture that carried them
  uint8_t fLastQuantPrecision = 0;
  uint8_t fLastQ = 0;
};

// Any other payload: each packet's payload after `offset` bytes is a frame, or, with the
// marker-bit rule, a frame ends at the marker bit.
class SimpleRTPSource : public MultiFramedRTPSource {
 public:
  static SimpleRTPSource* createNew(UsageEnvironment& env, int socket,
                                    unsigned char rtpPayloadFormat, unsigned rtpTimestampFrequency,
                                    char const* mimeTypeString, unsigned offset = 0,
                                    bool doNormalMBitRule = true);
  char const* MIMEtype() const override { return fMIMEtypeString.c_str(); }

 protected:
  SimpleRTPSource(UsageEnvironment& env, int socket, unsigned char payloadFormat,
                  unsigned frequency, char const* mimeType, unsigned offset, bool mBitRule);
  bool processSpecialHeader(BufferedPacket& packet, unsigned& resultSpecialHeaderSize) override;

 private:
  std::string fMIMEtypeString;
  unsigned fOffset;
  bool fUseMBitForFrameEnd;
  bool fPreviousPacketCompletedFrame = true;
};
