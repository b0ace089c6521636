/*
 * Keeps RTCP going beside a received RTP source, driven by the environment's event loop. A
 * self-renewing timer sends reports built from the source's reception statistics, while incoming
 * packets give the source its sender-report times and may trigger the BYE handler. Reports leave
 * through the interleaved sender when one is set, otherwise over UDP once socket and destination
 * are known. The source is borrowed and used until the end of the destructor, so it must outlive
 * this object.
 */
#include "rtsp/rtcp.h"

#include <sys/time.h>

#include <cstring>
#include <random>
#include <vector>

#include "rtsp/rtp_packet.h"
#include "rtsp/rtp_source.h"

namespace {

// RFC 3550, 6.2: the minimum interval between reports, randomised by 0.5 to 1.5.
constexpr int64_t kReportIntervalMicroseconds = 5000000;
constexpr size_t kMaxRtcpPacketBytes = 1500;
constexpr uint8_t kSenderReport = 200;
constexpr uint8_t kReceiverReport = 201;
constexpr uint8_t kSourceDescription = 202;
constexpr uint8_t kBye = 203;
// CNAME text is at most 255 bytes, RFC 3550, 6.5.
constexpr size_t kMaxCnameBytes = 255;

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// Reads a big-endian word without a bounds check; the caller makes sure that four bytes exist at
// the offset.
uint32_t Get32(std::span<const uint8_t> bytes, size_t offset) {
  return uint32_t{bytes[offset]} << 24 | uint32_t{bytes[offset + 1]} << 16 |
         uint32_t{bytes[offset + 2]} << 8 | bytes[offset + 3];
}

// Writes the length field of the packet that starts at `start` (in 32-bit words minus one).
void FinishPacket(std::vector<uint8_t>& out, size_t start) {
  while ((out.size() - start) % 4 != 0) out.push_back(0);
  // A receiver report without a block is 8 bytes and gives 1; with a block it is 32 bytes and
  // gives 7.
  size_t words = (out.size() - start) / 4 - 1;
  out[start + 2] = static_cast<uint8_t>(words >> 8);
  out[start + 3] = static_cast<uint8_t>(words);
}

}  // namespace

RTCPInstance* RTCPInstance::createNew(UsageEnvironment& env, int rtcpSocket, RTPSource* source,
                                      char const* cname) {
  return new RTCPInstance(env, rtcpSocket, source, cname);
}

RTCPInstance::RTCPInstance(UsageEnvironment& env, int socket, RTPSource* source, char const* cname)
    : Medium(env), fSocket(-1), fSource(source), fCNAME(cname != nullptr ? cname : "") {
  // The SDES item stores the length in one byte, so a longer name would disagree with its length
  // field.
  if (fCNAME.size() > kMaxCnameBytes) fCNAME.resize(kMaxCnameBytes);
  std::random_device random;
  fOurSSRC = random();
  if (fSource != nullptr) fSource->setRTCPInstance(this);
  // Since fSocket is still -1, there is no old handler to remove; passing -1 again registers
  // nothing.
  setSocketNum(socket);
  scheduleNextReport();
}

RTCPInstance::~RTCPInstance() {
  // The BYE goes out first, while source, socket and sender are still in place. The timer and read
  // handler are removed next because both hold a pointer to this object.
  sendReport(/*bye=*/true);
  envir().taskScheduler().unscheduleDelayedTask(fReportTask);
  if (fSocket >= 0) envir().taskScheduler().disableBackgroundHandling(fSocket);
  if (fSource != nullptr) fSource->setRTCPInstance(nullptr);
}

void RTCPInstance::setSocketNum(int socket) {
  // The old descriptor must stop being watched before it is overwritten, or its handler would stay
  // registered.
  if (fSocket >= 0) envir().taskScheduler().disableBackgroundHandling(fSocket);
  fSocket = socket;
  if (fSocket >= 0) {
    envir().taskScheduler().setBackgroundHandling(fSocket, SOCKET_READABLE, readHandler, this);
  }
}

void RTCPInstance::setDestination(struct sockaddr_storage const& address, socklen_t length) {
  fDest = address;
  fDestLength = length;
}

void RTCPInstance::setInterleavedSender(InterleavedSender* sender, void* clientData,
                                        unsigned char channel) {
  fSender = sender;
  fSenderClientData = clientData;
  fChannel = channel;
}

void RTCPInstance::setByeHandler(TaskFunc* handler, void* clientData) {
  fByeHandler = handler;
  fByeClientData = clientData;
}

void RTCPInstance::readHandler(void* clientData, int /*mask*/) {
  auto* rtcp = static_cast<RTCPInstance*>(clientData);
  uint8_t buffer[kMaxRtcpPacketBytes * 2];
  // At most 16 datagrams are taken per wakeup, so a busy socket cannot hold up the event loop; the
  // non-blocking read stops earlier when nothing is waiting.
  for (int i = 0; i < 16; ++i) {
    ssize_t n = recv(rtcp->fSocket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) break;
    rtcp->handleIncomingPacket(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
  }
}

void RTCPInstance::handleIncomingPacket(std::span<const uint8_t> packet) {
  bool bye = false;
  rtsp::ForEachRtcpPacket(
      packet, [&](uint8_t type, uint8_t /*count*/, std::span<const uint8_t> body) {
        // The body starts after the 4-byte header, so the SSRC is at offset 0 and the reads below
        // end at byte 15.
        if (type == kSenderReport && body.size() >= 20 && fSource != nullptr) {
          // RFC 3550, 6.4.1: SSRC, NTP seconds and fraction, RTP timestamp.
          fSource->noteSenderReport(Get32(body, 4), Get32(body, 8), Get32(body, 12));
        } else if (type == kBye) {
          bye = true;
        }
      });
  if (bye && fByeHandler != nullptr) {
    // From the event loop: the handler may close this instance or what feeds it.
    TaskFunc* handler = fByeHandler;
    // Cleared before scheduling, so a repeated BYE does not run the handler twice.
    fByeHandler = nullptr;
    envir().taskScheduler().scheduleDelayedTask(0, handler, fByeClientData);
  }
}

void RTCPInstance::sendReport(bool bye) {
  std::vector<uint8_t> out;
  // Receiver report, RFC 3550, 6.4.2.
  size_t start = out.size();
  bool haveBlock = fSource != nullptr && fSource->receptionStats().haveSeenPacket;
  out.push_back(static_cast<uint8_t>(0x80 | (haveBlock ? 1 : 0)));
  out.push_back(kReceiverReport);
  out.push_back(0);
  out.push_back(0);
  Put32(out, fOurSSRC);
  if (haveBlock) {
    RTPReceptionStats& stats = fSource->receptionStats();
    uint32_t expected = stats.packetsExpected();
    uint32_t expectedInterval = expected - stats.expectedPrior;
    uint32_t receivedInterval = stats.packetsReceived - stats.receivedPrior;
    // The totals become the next interval's base even if the send below fails, so each report with
    // a block starts a new interval, whether timed or requested.
    stats.expectedPrior = expected;
    stats.receivedPrior = stats.packetsReceived;
    int64_t lostInterval = int64_t{expectedInterval} - receivedInterval;
    // The loss is in units of 1/256: 100 expected and 90 received give 10 * 256 / 100 = 25.
    // Duplicates can push the received count past the expected one, which is reported as no loss.
    uint32_t fraction = (expectedInterval == 0 || lostInterval <= 0)
                            ? 0
                            : static_cast<uint32_t>((lostInterval << 8) / expectedInterval);
    // The count shares its word with the fraction byte; 0x7fffff is the largest positive value of
    // a signed 24-bit field.
    uint32_t lost = std::min<uint32_t>(stats.packetsLost(), 0x7fffff);
    Put32(out, fSource->SSRC());
    Put32(out, (std::min<uint32_t>(fraction, 255) << 24) | lost);
    Put32(out, stats.highestExtSeqNum - 0x10000u);
    Put32(out, static_cast<uint32_t>(stats.jitter));
    Put32(out, stats.lastSRNtpMiddle);
    uint32_t delay = 0;
    if (stats.lastSRNtpMiddle != 0) {
      struct timeval now;
      gettimeofday(&now, nullptr);
      int64_t micros = (int64_t{now.tv_sec} - stats.lastSRArrival.tv_sec) * 1000000 +
                       (now.tv_usec - stats.lastSRArrival.tv_usec);
      // A sender report that arrived 2.5 s ago gives 163840.
      delay = static_cast<uint32_t>(micros * 65536 / 1000000);  // units of 1/65536 s
    }
    Put32(out, delay);
  }
  FinishPacket(out, start);
  // SDES with CNAME, 6.5.
  start = out.size();
  out.insert(out.end(), {0x81, kSourceDescription, 0, 0});
  Put32(out, fOurSSRC);
  out.push_back(1);  // CNAME
  out.push_back(static_cast<uint8_t>(fCNAME.size()));
  out.insert(out.end(), fCNAME.begin(), fCNAME.end());
  out.push_back(0);  // end of the item list
  FinishPacket(out, start);
  if (bye) {
    start = out.size();
    out.insert(out.end(), {0x81, kBye, 0, 0});
    Put32(out, fOurSSRC);
    FinishPacket(out, start);
  }

  bool sent = false;
  if (fSender != nullptr) {
    sent = fSender(fSenderClientData, fChannel, out);
  } else if (fSocket >= 0 && fDestLength > 0) {
    sent = sendto(fSocket, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                  reinterpret_cast<struct sockaddr const*>(&fDest), fDestLength) >= 0;
  }
  if (sent) ++fReportsSent;
}

void RTCPInstance::scheduleNextReport() {
  static thread_local std::minstd_rand random(std::random_device{}());
  // Half the interval plus a random part below the full one: from 2.5 s to just under 7.5 s.
  int64_t interval = kReportIntervalMicroseconds / 2 +
                     static_cast<int64_t>(random() % kReportIntervalMicroseconds);
  fReportTask = envir().taskScheduler().scheduleDelayedTask(interval, reportTimer, this);
}

void RTCPInstance::reportTimer(void* clientData) {
  auto* rtcp = static_cast<RTCPInstance*>(clientData);
  rtcp->fReportTask = nullptr;
  rtcp->sendReport();
  rtcp->scheduleNextReport();
}
