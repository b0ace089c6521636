#pragma once
// Windows Sockets start-up: the sockets themselves are the system's POSIX sockets; what the
// controls need of the library is its start and clean-up bookkeeping. Every successful
// WSAStartup counts one start, every WSACleanup ends one; the library is usable while the
// count is above 0.
//
// Threads: any thread.

#include <mutex>

#include "platform/base_types.h"

#pragma GCC visibility push(default)

inline constexpr int WSADESCRIPTION_LEN = 256;
inline constexpr int WSASYS_STATUS_LEN = 128;

struct WSADATA {
  WORD wVersion;      // the version the caller is to use
  WORD wHighVersion;  // the highest version the library offers
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
};
using LPWSADATA = WSADATA*;

inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int SOCKET_ERROR = -1;

// Versions 1.0 to 2.2 are offered (low byte major, high byte minor). Returns 0 and counts a
// start, with wVersion = the requested version (the highest, 2.2, for anything above it); else
// an error code (WSAVERNOTSUPPORTED for a version below 1.0, WSAEFAULT for a null `data`) and
// no start.
int WSAStartup(WORD version_requested, LPWSADATA data);
// Ends one start: 0, or SOCKET_ERROR when nothing was started.
int WSACleanup();
// The error of the calling thread's last failed call.
int WSAGetLastError();

namespace platform {

// A module's own start of the library, made at most once until the module ends it. Only a
// start it made is ended: a failed start started nothing, and a cleanup for it would end
// another module's start in the process. Threads: any; one lock.
class WinsockModuleStart {
 public:
  // Starts `version` unless this module's start is already made: 0 then, or when the start
  // succeeds; else the start's error, with the version the library reported in *reported.
  int Start(WORD version, WORD* reported);
  // Ends the start, if one was made; the next Start starts again.
  void End();

 private:
  std::mutex lock_;
  bool started_ = false;  // guarded by lock_
};

// Starts not yet ended by a cleanup, in this process.
int WinsockStartCount();
// Makes one coming WSAStartup fail with WSASYSNOTREADY, reporting `reported_version` in
// wVersion: each call fails one more start (the next one not failed by an earlier call); the
// starts after those succeed again.
void WinsockTestFailNextStartup(WORD reported_version);
// Makes the library an older one whose highest version is `highest` (0: back to 2.2): a start
// asking for more succeeds with that version in wVersion and wHighVersion, as such a library
// answers.
void WinsockTestSetHighestVersion(WORD highest);

}  // namespace platform

#pragma GCC visibility pop
