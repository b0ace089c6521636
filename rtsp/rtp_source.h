#pragma once

#include <sys/time.h>

#include <cstdint>
#include <span>
#include <vector>

#include "rtsp/framed_source.h"

class RTCPInstance;

// Receive-buffer size of a socket as the system reports it (getsockopt SO_RCVBUF), 0 on error.
unsigned getReceiveBufferSize(UsageEnvironment& env, int socket);
// Asks for `requestedSize` and returns the size the system granted, read back.
unsigned setReceiveBufferTo(UsageEnvironment& env, int socket, unsigned requestedSize);

// Reception statistics of one source, RFC 3550, A.3 and A.8.
struct RTPReceptionStats {
  uint32_t packetsReceived = 0;
  uint32_t baseExtSeqNum = 0;
  uint32_t highestExtSeqNum = 0;
  uint32_t expectedPrior = 0;
  uint32_t receivedPrior = 0;
  double jitter = 0;  // in timestamp units
  uint32_t lastSRNtpMiddle = 0;
  struct timeval lastSRArrival = {};
  bool haveSeenPacket = false;

  uint32_t packetsExpected() const {
    return haveSeenPacket ? highestExtSeqNum - baseExtSeqNum + 1 : 0;
  }
  // Never negative: duplicates can make received exceed expected.
  uint32_t packetsLost() const {
    return packetsExpected() > packetsReceived ? packetsExpected() - packetsReceived : 0;
  }
};

// One received RTP packet with room in front for a rebuilt payload header.
class BufferedPacket {
 public:
  // Room kept in front of the payload for a header a payload format rebuilds (JPEG).
  static constexpr unsigned kHeadroomBytes = 1024;

  uint16_t rtpSeqNo() const { return fSeqNo; }
  uint32_t extSeqNo() const { return fExtSeqNo; }
  uint32_t rtpTimestamp() const { return fTimestamp; }
  bool rtpMarkerBit() const { return fMarker; }
  struct timeval const& timeReceived() const {
    return fTimeReceived;
  }

  unsigned char* data() { return fStorage.data() + fHead; }
  unsigned dataSize() const { return fTail - fHead; }
  // Drops bytes from the front of the remaining payload (no more than there are).
  void skip(unsigned numBytes);
  // Puts bytes in front of the payload; false when they do not fit the headroom.
  bool prepend(std::span<const uint8_t> bytes);
  // How many enclosed frames were taken from this packet so far.
  unsigned useCount() const { return fUseCount; }
  void noteUse() { ++fUseCount; }

 private:
  friend class ReorderingPacketBuffer;
  std::vector<uint8_t> fStorage;
  unsigned fHead = 0;
  unsigned fTail = 0;
  uint16_t fSeqNo = 0;
  uint32_t fExtSeqNo = 0;
  uint32_t fTimestamp = 0;
  bool fMarker = false;
  struct timeval fTimeReceived = {};
  unsigned fUseCount = 0;
};

// Holds received packets in sequence order and hands them out in order; a missing packet is
// waited for up to the threshold time, after which the next one is handed out with loss.
class ReorderingPacketBuffer {
 public:
  // Packets held at most; a full buffer hands out its oldest packet at once.
  static constexpr unsigned kMaxPackets = 512;

  ReorderingPacketBuffer() = default;
  ~ReorderingPacketBuffer();
  ReorderingPacketBuffer(ReorderingPacketBuffer const&) = delete;
  ReorderingPacketBuffer& operator=(ReorderingPacketBuffer const&) = delete;

  void setThresholdTime(unsigned microseconds) { fThresholdTime = microseconds; }
  // Stores a copy of an RTP packet's payload, given its parsed header values. Returns false
  // (and stores nothing) for a duplicate or a packet older than the one last handed out.
  bool storePacket(std::span<const uint8_t> payload, uint16_t seqNo, uint32_t timestamp,
                   bool marker, struct timeval const& timeReceived);
  // The packet next in order, or one after a gap that waited past the threshold, or nullptr.
  // The same packet comes back until releaseUsedPacket(); `packetLossPreceded` is set only
  // the first time it is handed out. The first packet of a stream counts as preceded by loss.
  BufferedPacket* getNextCompletedPacket(bool& packetLossPreceded, struct timeval const& now);
  void releaseUsedPacket(BufferedPacket* packet);
  // Microseconds until the head packet's wait ends (0 when none waits).
  int64_t microsecondsUntilHeadExpires(struct timeval const& now) const;
  bool empty() const { return fPackets.empty(); }
  void reset();

 private:
  std::vector<BufferedPacket*> fPackets;  // owned, ordered by extended sequence number
  std::vector<BufferedPacket*> fSpare;    // owned, reused storage
  unsigned fThresholdTime = 100000;
  void recycle(BufferedPacket* packet);

  bool fHaveSeenFirstPacket = false;
  uint32_t fNextExpectedExt = 0;  // extended sequence number, RFC 3550 A.1
  bool fLossPending = false;
  BufferedPacket* fHandedOut = nullptr;
};

// Base of RTP receivers. Packets come from the source's UDP socket (read from the event
// loop while a reader waits for frames) or, when streamed over the RTSP connection, are
// pushed in by the client through handleIncomingPacket().
class RTPSource : public FramedSource {
 public:
  unsigned char rtpPayloadFormat() const { return fRTPPayloadFormat; }
  unsigned timestampFrequency() const { return fTimestampFrequency; }
  uint32_t SSRC() const { return fLastReceivedSSRC; }
  int socketNum() const { return fSocket; }
  // Replaces the socket the source reads (-1: packets are pushed in); not owned.
  virtual void setSocketNum(int socket);
  RTPReceptionStats const& receptionStats() const { return fStats; }
  RTPReceptionStats& receptionStats() { return fStats; }
  bool hasBeenSynchronizedUsingRTCP() const { return fSynchronizedUsingRTCP; }

  virtual void setPacketReorderingThresholdTime(unsigned microseconds) = 0;
  // Takes one whole RTP packet (header included); bad packets are dropped and counted.
  virtual void handleIncomingPacket(std::span<const uint8_t> packet) = 0;
  // The RTCP sender report of this source: NTP time and RTP timestamp, RFC 3550, 6.4.1.
  void noteSenderReport(uint32_t ntpSeconds, uint32_t ntpFraction, uint32_t rtpTimestamp);
  unsigned numBadPackets() const { return fNumBadPackets; }

  void setRTCPInstance(RTCPInstance* rtcp) { fRTCP = rtcp; }

 protected:
  RTPSource(UsageEnvironment& env, int socket, unsigned char payloadFormat,
            unsigned timestampFrequency);
  ~RTPSource() override;

  // Presentation time of an RTP timestamp: wall-clock from the first packet's arrival (or from
  // the last sender report once one came), advanced by timestamp differences.
  struct timeval presentationTimeFor(uint32_t rtpTimestamp, struct timeval const& arrival);
  void updateStats(uint16_t seqNo, uint32_t timestamp, uint32_t ssrc,
                   struct timeval const& arrival);

  int fSocket;
  unsigned char fRTPPayloadFormat;
  unsigned fTimestampFrequency;
  uint32_t fLastReceivedSSRC = 0;
  RTPReceptionStats fStats;
  unsigned fNumBadPackets = 0;
  RTCPInstance* fRTCP = nullptr;

 private:
  bool fHaveTimeBase = false;
  bool fSynchronizedUsingRTCP = false;
  uint32_t fBaseTimestamp = 0;
  struct timeval fBaseTime = {};
  uint32_t fPrevTransit = 0;
  bool fHavePrevTransit = false;
};

// An RTP source that assembles frames from one or more packets, through a reordering
// buffer. Payload formats derive from it and describe their payload header.
class MultiFramedRTPSource : public RTPSource {
 public:
  void setPacketReorderingThresholdTime(unsigned microseconds) override {
    fReorderingBuffer.setThresholdTime(microseconds);
  }
  void handleIncomingPacket(std::span<const uint8_t> packet) override;
  void setSocketNum(int socket) override;

  // The delivery loop runs the installed layer operations' doGetNextFrame1() over the steps
  // below; each step keeps the frame bookkeeping consistent.

  // The next completed packet from the reordering buffer, or nullptr when none is ready.
  BufferedPacket* takeNextCompletedPacket(bool& packetLossPreceded);
  // Reads the payload header of the packet (once per packet). Returns false for a packet the
  // payload format rejects; that packet is released, and the next packet taken counts as
  // preceded by loss. `beginsFrame`/`completesFrame` say what
  // the next enclosed frame of the packet does.
  bool examinePacket(BufferedPacket& packet, bool& beginsFrame, bool& completesFrame);
  // Drops what was gathered of the current frame.
  void restartFrame();
  // Copies the packet's next enclosed frame behind what was gathered (the rest of a frame
  // larger than the reader's buffer is counted as truncated); releases a used-up packet.
  void appendFromPacket(BufferedPacket& packet);
  // Hands the gathered frame to the reader (from the event loop, never re-entrantly).
  void deliverFrame();
  // Whether a reader waits for a frame.
  bool readerWaiting() const { return isCurrentlyAwaitingData(); }

 protected:
  MultiFramedRTPSource(UsageEnvironment& env, int socket, unsigned char payloadFormat,
                       unsigned timestampFrequency);
  ~MultiFramedRTPSource() override;

  // The payload header: its size, and whether the packet begins and completes a frame.
  // Returning false rejects the packet.
  virtual bool processSpecialHeader(BufferedPacket& packet, unsigned& resultSpecialHeaderSize);
  // Size of the next frame enclosed in the packet's remaining data; may skip a prefix.
  virtual unsigned nextEnclosedFrameSize(BufferedPacket& packet) { return packet.dataSize(); }
  // Called when the last packet of a frame was appended, before delivery.
  virtual void finishFrame() {}
  // Appends bytes to the frame being gathered (counted as truncated when they do not fit).
  void appendBytes(std::span<const uint8_t> bytes);

  void doGetNextFrame() override;
  void doStopGettingFrames() override;

  bool fCurrentPacketBeginsFrame = true;
  bool fCurrentPacketCompletesFrame = true;

 private:
  void doGetNextFrame1();
  static void networkReadHandler(void* clientData, int mask);
  static void reorderTimeoutHandler(void* clientData);
  static void deliverTask(void* clientData);
  void scheduleReorderTimeout();
  void startReading();
  void stopReading();

  ReorderingPacketBuffer fReorderingBuffer;
  BufferedPacket* fExaminedPacket = nullptr;
  bool fReading = false;
  bool fInDelivery = false;
  bool fDeliveryPending = false;
  bool fFrameStarted = false;
  bool fEverAsked = false;
  bool fRejectedPacketPending = false;
  bool fWarnedNoOperations = false;
  TaskToken fReorderTask = nullptr;
  TaskToken fDeliverTask = nullptr;
  uint32_t fFrameTimestamp = 0;
  struct timeval fFrameArrival = {};
  std::vector<uint8_t> fReadBuffer;
};
