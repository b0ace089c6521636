#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <span>
#include <string>

#include "rtsp/medium.h"

class RTPSource;

// RTCP for one received RTP source, RFC 3550, 6: receiver reports with SDES CNAME about
// every 5 seconds, the sender reports of the peer fed to the source, BYE at close.
class RTCPInstance : public Medium {
 public:
  // Sends RTCP bytes over the RTSP connection (interleaved); returns false on failure.
  typedef bool InterleavedSender(void* clientData, unsigned char channel,
                                 std::span<const uint8_t> bytes);

  // `rtcpSocket` (not owned) may be -1 when RTCP travels over the RTSP connection.
  static RTCPInstance* createNew(UsageEnvironment& env, int rtcpSocket, RTPSource* source,
                                 char const* cname);
  ~RTCPInstance() override;

  // Where reports go over UDP.
  void setDestination(struct sockaddr_storage const& address, socklen_t length);
  void setInterleavedSender(InterleavedSender* sender, void* clientData, unsigned char channel);
  void setSocketNum(int socket);
  int socketNum() const { return fSocket; }
  // Runs `handler(clientData)` once when the peer says BYE.
  void setByeHandler(TaskFunc* handler, void* clientData);

  // Takes one compound RTCP packet; malformed parts are dropped.
  void handleIncomingPacket(std::span<const uint8_t> packet);
  // Builds and sends a receiver report now (BYE appended when `bye`).
  void sendReport(bool bye = false);
  unsigned numReportsSent() const { return fReportsSent; }

 private:
  RTCPInstance(UsageEnvironment& env, int socket, RTPSource* source, char const* cname);
  static void reportTimer(void* clientData);
  static void readHandler(void* clientData, int mask);
  void scheduleNextReport();

  int fSocket;
  RTPSource* fSource;  // not owned
  std::string fCNAME;
  uint32_t fOurSSRC;
  struct sockaddr_storage fDest = {};
  socklen_t fDestLength = 0;
  InterleavedSender* fSender = nullptr;
  void* fSenderClientData = nullptr;
  unsigned char fChannel = 0;
  TaskToken fReportTask = nullptr;
  TaskFunc* fByeHandler = nullptr;
  void* fByeClientData = nullptr;
  unsigned fReportsSent = 0;
};
