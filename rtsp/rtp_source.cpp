/*
 * Turns RTP packets into whole frames for a reader that asks for them one at a time. Packets come
 * from the socket handler or are pushed in, are parsed, counted in the reception statistics and
 * copied into a buffer that keeps them in sequence order. The installed layer operations then take
 * packets from that buffer, have each examined and appended to the reader's memory, and end with
 * deliverFrame(), which hands the frame over from a scheduled task. A packet stays owned by the
 * buffer until it is released, and everything is driven by callbacks of one task scheduler, which
 * must be cancelled before the source goes away.
 */
#include "rtsp/rtp_source.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "rtsp/layer_operations.h"
#include "rtsp/rtp_packet.h"

namespace {

// Largest datagram read from an RTP socket (the UDP maximum).
constexpr size_t kMaxDatagramBytes = 65536;
// Datagrams read per readiness callback, so one busy socket cannot starve the loop.
constexpr int kMaxDatagramsPerRead = 64;
// Spare packet buffers kept for reuse.
constexpr size_t kMaxSparePackets = 64;

// Widens to 64 bits before multiplying; the result is negative when `to` lies before `from`. From
// 1.900000 to 2.100000 it is 1 * 1000000 + (100000 - 900000) = 200000.
int64_t MicrosecondsBetween(struct timeval const& from, struct timeval const& to) {
  return (int64_t{to.tv_sec} - from.tv_sec) * 1000000 + (int64_t{to.tv_usec} - from.tv_usec);
}

struct timeval Now() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  return now;
}

}  // namespace

unsigned getReceiveBufferSize(UsageEnvironment& env, int socket) {
  int size = 0;
  socklen_t length = sizeof size;
  if (getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, &length) < 0) {
    env.setResultErrMsg("getsockopt(SO_RCVBUF) error", errno);
    return 0;
  }
  return size < 0 ? 0 : static_cast<unsigned>(size);
}

unsigned setReceiveBufferTo(UsageEnvironment& env, int socket, unsigned requestedSize) {
  // The option is an int, so a larger request is capped; unclamped, 0x80000000 would arrive as a
  // negative size.
  int size = static_cast<int>(std::min<unsigned>(requestedSize, 0x7fffffff));
  // The system may grant less (or, on Linux, report double); the size read back is the truth.
  setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  return getReceiveBufferSize(env, socket);
}

// ---------------------------------------------------------------------------------------
// BufferedPacket and ReorderingPacketBuffer

void BufferedPacket::skip(unsigned numBytes) { fHead += std::min(numBytes, dataSize()); }

// Writes over the bytes just before fHead, whether unused headroom or payload already skipped.
// After skip(8) on a fresh packet fHead is 1032, so up to 1032 bytes fit. The size test comes
// first because fHead is unsigned and would wrap.
bool BufferedPacket::prepend(std::span<const uint8_t> bytes) {
  if (bytes.size() > fHead) return false;
  fHead -= static_cast<unsigned>(bytes.size());
  std::copy(bytes.begin(), bytes.end(), fStorage.begin() + fHead);
  return true;
}

ReorderingPacketBuffer::~ReorderingPacketBuffer() { reset(); }

// Frees held and spare packets alike, so a BufferedPacket pointer obtained earlier is dangling
// afterwards. The threshold time is kept, and the next stored packet starts a new sequence.
void ReorderingPacketBuffer::reset() {
  for (BufferedPacket* packet : fPackets) delete packet;
  for (BufferedPacket* packet : fSpare) delete packet;
  fPackets.clear();
  fSpare.clear();
  fHandedOut = nullptr;
  fHaveSeenFirstPacket = false;
}

// Places the packet by its extended number, so fPackets stays sorted and wraps of the 16-bit
// number do not matter. The payload is copied, and the caller may reuse its memory at once.
bool ReorderingPacketBuffer::storePacket(std::span<const uint8_t> payload, uint16_t seqNo,
                                         uint32_t timestamp, bool marker,
                                         struct timeval const& timeReceived) {
  if (!fHaveSeenFirstPacket) {
    fHaveSeenFirstPacket = true;
    // Extended numbers start one cycle up, so a packet just before the first is "older".
    fNextExpectedExt = 0x10000u + seqNo;
    fLossPending = true;  // the first packet counts as preceded by loss
  }
  // The signed 16-bit difference finds the nearest number across a wrap. With 0x1FFFF expected and
  // seqNo 1 arriving, 1 - 0xFFFF becomes +2 and ext is 0x20001. A negative difference means the
  // place was already passed.
  int16_t delta = static_cast<int16_t>(seqNo - static_cast<uint16_t>(fNextExpectedExt));
  uint32_t ext = fNextExpectedExt + static_cast<int32_t>(delta);
  bool handedOutMatches = fHandedOut != nullptr && fHandedOut->fExtSeqNo == ext;
  if (delta < 0 || handedOutMatches) return false;  // too late, or a duplicate
  // The first packet not below ext is both where a duplicate would be and where the new packet
  // belongs.
  auto position = std::lower_bound(
      fPackets.begin(), fPackets.end(), ext,
      [](BufferedPacket const* packet, uint32_t value) { return packet->fExtSeqNo < value; });
  if (position != fPackets.end() && (*position)->fExtSeqNo == ext) return false;  // duplicate

  BufferedPacket* packet;
  // A spare packet keeps the capacity of its vector, so the resize below seldom has to allocate.
  if (!fSpare.empty()) {
    packet = fSpare.back();
    fSpare.pop_back();
  } else {
    packet = new BufferedPacket;
  }
  // The payload sits behind the headroom: 1400 bytes give a storage of 2424 bytes with fHead 1024
  // and fTail 2424.
  packet->fStorage.resize(BufferedPacket::kHeadroomBytes + payload.size());
  std::copy(payload.begin(), payload.end(),
            packet->fStorage.begin() + BufferedPacket::kHeadroomBytes);
  packet->fHead = BufferedPacket::kHeadroomBytes;
  packet->fTail = static_cast<unsigned>(packet->fStorage.size());
  packet->fSeqNo = seqNo;
  packet->fExtSeqNo = ext;
  packet->fTimestamp = timestamp;
  packet->fMarker = marker;
  packet->fTimeReceived = timeReceived;
  // A reused packet must start at zero, because examinePacket() takes any other count to mean that
  // the payload header was already read.
  packet->fUseCount = 0;
  fPackets.insert(position, packet);

  // NOTE: bounded, because nobody may be reading: the oldest waiting packet is dropped and
  // the loss is reported with the next packet handed out.
  if (fPackets.size() > kMaxPackets) {
    // The handed-out packet is still in use by the delivery loop and must not be recycled. It can
    // only be at the front, since lower numbers are refused once it is out, so the next one goes
    // instead.
    size_t victimIndex = fPackets.front() == fHandedOut ? 1 : 0;
    BufferedPacket* victim = fPackets[victimIndex];
    fPackets.erase(fPackets.begin() + static_cast<long>(victimIndex));
    // Moves past the dropped packet; otherwise its successor would look like the far side of a gap
    // and wait for the threshold time. Dropping 0x10007 makes 0x10008 the expected number.
    if (victim->fExtSeqNo >= fNextExpectedExt) fNextExpectedExt = victim->fExtSeqNo + 1;
    fLossPending = true;
    recycle(victim);
  }
  return true;
}

BufferedPacket* ReorderingPacketBuffer::getNextCompletedPacket(bool& packetLossPreceded,
                                                               struct timeval const& now) {
  packetLossPreceded = false;
  if (fHandedOut != nullptr) return fHandedOut;
  if (fPackets.empty()) return nullptr;
  BufferedPacket* head = fPackets.front();
  // In order, so there is nothing to wait for; fLossPending still reports a stream start or a
  // packet dropped from a full buffer.
  if (head->fExtSeqNo == fNextExpectedExt) {
    packetLossPreceded = fLossPending;
  } else {
    // A gap: wait for the missing packet until the head has waited the threshold time, or
    // the buffer is full.
    if (MicrosecondsBetween(head->fTimeReceived, now) < static_cast<int64_t>(fThresholdTime) &&
        fPackets.size() < kMaxPackets) {
      return nullptr;
    }
    packetLossPreceded = true;
  }
  fLossPending = false;
  // Gives up on whatever was missing. If 0x10005 was expected and 0x10008 is handed out, 0x10009
  // comes next, and storePacket() refuses 5 to 7 should they still arrive.
  fNextExpectedExt = head->fExtSeqNo + 1;
  fHandedOut = head;
  return head;
}

// Must be called for the handed-out packet before the next one can come out. A pointer the buffer
// does not hold is ignored.
void ReorderingPacketBuffer::releaseUsedPacket(BufferedPacket* packet) {
  auto it = std::find(fPackets.begin(), fPackets.end(), packet);
  if (it == fPackets.end()) return;
  fPackets.erase(it);
  if (fHandedOut == packet) fHandedOut = nullptr;
  recycle(packet);
}

// Takes over a packet that was already removed from fPackets; left in both lists it would be
// deleted twice.
void ReorderingPacketBuffer::recycle(BufferedPacket* packet) {
  if (fSpare.size() < kMaxSparePackets) {
    fSpare.push_back(packet);
  } else {
    delete packet;
  }
}

int64_t ReorderingPacketBuffer::microsecondsUntilHeadExpires(struct timeval const& now) const {
  if (fPackets.empty() || fHandedOut != nullptr) return 0;
  BufferedPacket const* head = fPackets.front();
  if (head->fExtSeqNo == fNextExpectedExt) return 0;
  int64_t left =
      static_cast<int64_t>(fThresholdTime) - MicrosecondsBetween(head->fTimeReceived, now);
  // At least 1, because 0 tells the caller that no timer is needed. With a threshold of 100000 and
  // a head received 130000 microseconds ago, the rest is -30000 and 1 is returned, so the timer
  // fires almost at once.
  return std::max<int64_t>(left, 1);
}

// ---------------------------------------------------------------------------------------
// RTPSource

RTPSource::RTPSource(UsageEnvironment& env, int socket, unsigned char payloadFormat,
                     unsigned timestampFrequency)
    : FramedSource(env),
      fSocket(socket),
      fRTPPayloadFormat(payloadFormat),
      fTimestampFrequency(timestampFrequency) {}

RTPSource::~RTPSource() = default;

void RTPSource::setSocketNum(int socket) { fSocket = socket; }

// Replaces the time base taken from the first packet's arrival, so later presentation times follow
// the sender's clock and may jump at this point.
void RTPSource::noteSenderReport(uint32_t ntpSeconds, uint32_t ntpFraction, uint32_t rtpTimestamp) {
  // RFC 3550, 4: NTP seconds count from 1900; Unix time from 1970.
  constexpr uint32_t kNtpToUnixSeconds = 2208988800u;
  fBaseTimestamp = rtpTimestamp;
  fBaseTime.tv_sec = static_cast<time_t>(ntpSeconds - kNtpToUnixSeconds);
  // The fraction counts units of 2^-32 seconds: 0x80000000 * 1000000 >> 32 is 500000. The product
  // needs 64 bits.
  fBaseTime.tv_usec = static_cast<suseconds_t>((uint64_t{ntpFraction} * 1000000) >> 32);
  fHaveTimeBase = true;
  fSynchronizedUsingRTCP = true;
  // The middle 32 bits of the NTP time: seconds 0x12345678 and fraction 0x9ABCDEF0 give
  // 0x56789ABC.
  fStats.lastSRNtpMiddle = (ntpSeconds << 16) | (ntpFraction >> 16);
  fStats.lastSRArrival = Now();
}

struct timeval RTPSource::presentationTimeFor(uint32_t rtpTimestamp,
                                              struct timeval const& arrival) {
  // Without a base this packet becomes the base. With a frequency of 0 ticks cannot be converted,
  // so no base is kept and each call returns the arrival time.
  if (!fHaveTimeBase || fTimestampFrequency == 0) {
    fHaveTimeBase = fTimestampFrequency != 0;
    fBaseTimestamp = rtpTimestamp;
    fBaseTime = arrival;
    return arrival;
  }
  // The signed difference covers a timestamp wrap as well as timestamps before the base, within
  // 2^31 ticks of it. At 90000 Hz, base 0xFFFFFF00 and timestamp 0x100 are 512 ticks apart, which
  // is 5688 microseconds.
  int64_t ticks = static_cast<int32_t>(rtpTimestamp - fBaseTimestamp);
  int64_t micros = ticks * 1000000 / static_cast<int64_t>(fTimestampFrequency);
  int64_t total = int64_t{fBaseTime.tv_sec} * 1000000 + fBaseTime.tv_usec + micros;
  struct timeval result;
  result.tv_sec = static_cast<time_t>(total / 1000000);
  result.tv_usec = static_cast<suseconds_t>(total % 1000000);
  // The remainder keeps the sign of the dividend, while tv_usec must lie in 0 to 999999: a total
  // of -300000 becomes -1 s and 700000 microseconds.
  if (result.tv_usec < 0) {
    result.tv_usec += 1000000;
    result.tv_sec -= 1;
  }
  return result;
}

void RTPSource::updateStats(uint16_t seqNo, uint32_t timestamp, uint32_t ssrc,
                            struct timeval const& arrival) {
  // RFC 3550, A.1 (sequence numbers extended across wraps) and A.8 (jitter).
  fLastReceivedSSRC = ssrc;
  if (!fStats.haveSeenPacket) {
    fStats.haveSeenPacket = true;
    fStats.baseExtSeqNum = 0x10000u + seqNo;
    fStats.highestExtSeqNum = fStats.baseExtSeqNum;
  } else {
    int16_t delta = static_cast<int16_t>(seqNo - static_cast<uint16_t>(fStats.highestExtSeqNum));
    // Late packets and duplicates leave the highest number alone but are still counted as received
    // below.
    if (delta > 0) fStats.highestExtSeqNum += static_cast<uint32_t>(delta);
  }
  ++fStats.packetsReceived;
  if (fTimestampFrequency != 0) {
    uint32_t arrivalTicks =
        static_cast<uint32_t>((int64_t{arrival.tv_sec} * fTimestampFrequency) +
                              (int64_t{arrival.tv_usec} * fTimestampFrequency) / 1000000);
    // Holds the unknown offset between the two clocks; it cancels out because only the change from
    // one packet to the next is used. Unsigned arithmetic lets both values wrap.
    uint32_t transit = arrivalTicks - timestamp;
    if (fHavePrevTransit) {
      int32_t d = static_cast<int32_t>(transit - fPrevTransit);
      double magnitude = d < 0 ? -static_cast<double>(d) : d;
      // A running mean that moves a sixteenth of the way to each new value: from 0, a change of
      // 160 ticks gives 10, and a second one 19.375.
      fStats.jitter += (magnitude - fStats.jitter) / 16.0;
    }
    fPrevTransit = transit;
    fHavePrevTransit = true;
  }
}

// ---------------------------------------------------------------------------------------
// MultiFramedRTPSource

MultiFramedRTPSource::MultiFramedRTPSource(UsageEnvironment& env, int socket,
                                           unsigned char payloadFormat, unsigned timestampFrequency)
    : RTPSource(env, socket, payloadFormat, timestampFrequency) {}

// The socket handler and both tasks hold a plain pointer to this object, so all three are
// cancelled before it goes.
MultiFramedRTPSource::~MultiFramedRTPSource() {
  stopReading();
  envir().taskScheduler().unscheduleDelayedTask(fReorderTask);
  envir().taskScheduler().unscheduleDelayedTask(fDeliverTask);
}

// The handler is registered under the old descriptor and must be removed before fSocket changes.
// With -1 startReading() does nothing, and packets come only through handleIncomingPacket().
void MultiFramedRTPSource::setSocketNum(int socket) {
  bool wasReading = fReading;
  stopReading();
  RTPSource::setSocketNum(socket);
  if (wasReading) startReading();
}

void MultiFramedRTPSource::startReading() {
  if (fReading || fSocket < 0) return;
  fReading = true;
  envir().taskScheduler().setBackgroundHandling(fSocket, SOCKET_READABLE, networkReadHandler, this);
}

void MultiFramedRTPSource::stopReading() {
  if (!fReading) return;
  fReading = false;
  envir().taskScheduler().disableBackgroundHandling(fSocket);
}

void MultiFramedRTPSource::networkReadHandler(void* clientData, int /*mask*/) {
  auto* source = static_cast<MultiFramedRTPSource*>(clientData);
  if (source->fReadBuffer.size() < kMaxDatagramBytes) source->fReadBuffer.resize(kMaxDatagramBytes);
  // fReading is tested for each datagram, so a stop while one is being handled ends the loop.
  // MSG_DONTWAIT makes a drained socket return instead of blocking the event loop.
  for (int i = 0; i < kMaxDatagramsPerRead && source->fReading; ++i) {
    ssize_t n =
        recv(source->fSocket, source->fReadBuffer.data(), source->fReadBuffer.size(), MSG_DONTWAIT);
    if (n < 0) break;  // EAGAIN: drained; other errors: try again next time
    source->handleIncomingPacket(
        std::span<const uint8_t>(source->fReadBuffer.data(), static_cast<size_t>(n)));
  }
}

void MultiFramedRTPSource::handleIncomingPacket(std::span<const uint8_t> packet) {
  rtsp::RtpHeader header;
  // A packet of another payload type counts as bad and touches neither the statistics nor the
  // buffer.
  if (!rtsp::ParseRtpPacket(packet, header) || header.payloadType != fRTPPayloadFormat) {
    ++fNumBadPackets;
    return;
  }
  struct timeval arrival = Now();
  updateStats(header.sequenceNumber, header.timestamp, header.ssrc, arrival);
  // Packets that come before a reader first asks (over TCP the first ones often share a
  // segment with the PLAY reply) are kept for it; the buffer is bounded, so a stream nobody
  // reads cannot pile up, and the connection is drained either way.
  fReorderingBuffer.storePacket(header.payload, header.sequenceNumber, header.timestamp,
                                header.marker, arrival);
  if (isCurrentlyAwaitingData()) doGetNextFrame1();
}

// Tries at once, because packets already buffered may complete the frame without any new arrival.
void MultiFramedRTPSource::doGetNextFrame() {
  fEverAsked = true;
  startReading();
  fFrameSize = 0;
  fNumTruncatedBytes = 0;
  fFrameStarted = false;
  doGetNextFrame1();
}

// Leaves the socket handler in place, so packets go on being buffered. The pending flag must be
// cleared, or doGetNextFrame1() would turn away later requests.
void MultiFramedRTPSource::doStopGettingFrames() {
  envir().taskScheduler().unscheduleDelayedTask(fReorderTask);
  envir().taskScheduler().unscheduleDelayedTask(fDeliverTask);
  fDeliveryPending = false;
}

void MultiFramedRTPSource::doGetNextFrame1() {
  // Stops a nested call while the operations run, and keeps a finished frame from being
  // overwritten before its delivery task has run.
  if (fInDelivery || fDeliveryPending) return;
  RTSPLayerOperations const* operations = envir().layerOperations();
  if (operations == nullptr) {
    if (!fWarnedNoOperations) {
      fWarnedNoOperations = true;
      envir() << "MultiFramedRTPSource: no layer operations installed; no frames delivered\n";
    }
    return;
  }
  fInDelivery = true;
  operations->doGetNextFrame1(*this);
  fInDelivery = false;
  scheduleReorderTimeout();
}

// Keeps at most one timer, set only while a reader waits behind a gap. Without it the reader would
// stall if no further packet arrived to trigger another try.
void MultiFramedRTPSource::scheduleReorderTimeout() {
  TaskScheduler& scheduler = envir().taskScheduler();
  scheduler.unscheduleDelayedTask(fReorderTask);
  if (!isCurrentlyAwaitingData() || fDeliveryPending) return;
  int64_t wait = fReorderingBuffer.microsecondsUntilHeadExpires(Now());
  if (wait > 0) fReorderTask = scheduler.scheduleDelayedTask(wait, reorderTimeoutHandler, this);
}

void MultiFramedRTPSource::reorderTimeoutHandler(void* clientData) {
  auto* source = static_cast<MultiFramedRTPSource*>(clientData);
  // The task has run, so its token must not be used for cancelling any more.
  source->fReorderTask = nullptr;
  if (source->isCurrentlyAwaitingData()) source->doGetNextFrame1();
}

BufferedPacket* MultiFramedRTPSource::takeNextCompletedPacket(bool& packetLossPreceded) {
  packetLossPreceded = false;
  if (!isCurrentlyAwaitingData() || fDeliveryPending) return nullptr;
  BufferedPacket* packet = fReorderingBuffer.getNextCompletedPacket(packetLossPreceded, Now());
  // The buffer saw the rejected packet as handed out in order and reports no loss for it; this
  // flag carries the gap over to the next packet.
  if (packet != nullptr && fRejectedPacketPending) {
    // A packet the payload format rejected is a gap like a lost one.
    packetLossPreceded = true;
    fRejectedPacketPending = false;
  }
  return packet;
}

// The default for formats without a payload header: each packet is a whole frame.
bool MultiFramedRTPSource::processSpecialHeader(BufferedPacket& /*packet*/,
                                                unsigned& resultSpecialHeaderSize) {
  resultSpecialHeaderSize = 0;
  fCurrentPacketBeginsFrame = true;
  fCurrentPacketCompletesFrame = true;
  return true;
}

bool MultiFramedRTPSource::examinePacket(BufferedPacket& packet, bool& beginsFrame,
                                         bool& completesFrame) {
  if (packet.useCount() > 0) {
    // A further frame enclosed in a packet already examined (an aggregation packet).
    beginsFrame = completesFrame = true;
    return true;
  }
  // The buffer returns the same packet until it is released, so it may be examined again before
  // use; the header must be read and skipped only once.
  if (&packet != fExaminedPacket) {
    unsigned headerSize = 0;
    if (!processSpecialHeader(packet, headerSize) || headerSize > packet.dataSize()) {
      fExaminedPacket = nullptr;
      fRejectedPacketPending = true;
      fReorderingBuffer.releaseUsedPacket(&packet);
      return false;
    }
    packet.skip(headerSize);
    fExaminedPacket = &packet;
  }
  beginsFrame = fCurrentPacketBeginsFrame;
  completesFrame = fCurrentPacketCompletesFrame;
  return true;
}

void MultiFramedRTPSource::restartFrame() {
  fFrameSize = 0;
  fNumTruncatedBytes = 0;
}

// Copies what fits and counts the rest: with fMaxSize 1000 and 900 bytes gathered, 300 more bytes
// add 100 to the frame and 200 to the truncated count. fFrameSize thus stays within fMaxSize.
void MultiFramedRTPSource::appendBytes(std::span<const uint8_t> bytes) {
  unsigned room = fMaxSize > fFrameSize ? fMaxSize - fFrameSize : 0;
  unsigned copied = static_cast<unsigned>(std::min<size_t>(bytes.size(), room));
  if (copied > 0) std::memcpy(fTo + fFrameSize, bytes.data(), copied);
  fFrameSize += copied;
  fNumTruncatedBytes += static_cast<unsigned>(bytes.size()) - copied;
}

void MultiFramedRTPSource::appendFromPacket(BufferedPacket& packet) {
  unsigned size = nextEnclosedFrameSize(packet);
  // A size the payload cannot hold takes what remains; so does a zero size, so the loop
  // always advances.
  if (size == 0 || size > packet.dataSize()) size = packet.dataSize();
  appendBytes(std::span<const uint8_t>(packet.data(), size));
  // Only after the copy, since skipping moves data(). The timestamp and arrival time are likewise
  // read before the packet may be released below.
  packet.skip(size);
  packet.noteUse();
  fFrameTimestamp = packet.rtpTimestamp();
  fFrameArrival = packet.timeReceived();
  fFrameStarted = true;
  if (packet.dataSize() == 0) {
    // The released packet's memory may serve a later packet at the same address, which would then
    // pass for already examined.
    if (fExaminedPacket == &packet) fExaminedPacket = nullptr;
    fReorderingBuffer.releaseUsedPacket(&packet);
  }
}

void MultiFramedRTPSource::deliverFrame() {
  // Runs first, while the frame can still be extended or changed.
  finishFrame();
  fPresentationTime = presentationTimeFor(fFrameTimestamp, fFrameArrival);
  fDurationInMicroseconds = 0;
  fDeliveryPending = true;
  envir().taskScheduler().unscheduleDelayedTask(fReorderTask);
  // From the event loop, so a reader that asks again from its handler does not recurse.
  fDeliverTask = envir().taskScheduler().scheduleDelayedTask(0, deliverTask, this);
}

void MultiFramedRTPSource::deliverTask(void* clientData) {
  auto* source = static_cast<MultiFramedRTPSource*>(clientData);
  source->fDeliverTask = nullptr;
  // Cleared before the reader is called, because it may ask for the next frame from within its
  // handler, and doGetNextFrame1() would refuse while a delivery is pending.
  source->fDeliveryPending = false;
  afterGetting(source);
}
