#pragma once

#include <string>
#include <string_view>

class Authenticator;
class MediaSubsession;
class MultiFramedRTPSource;
class RTSPClient;

// The operations of the RTSP layer that its user supplies, installed into the environment
// with UsageEnvironment::setLayerOperations() before any client or session is created. The
// library calls them at the points named below and offers the steps they are built from.
// Without installed operations the library sends no credentials, creates no read sources
// and delivers no frames. Implementations keep no per-call state: one instance may serve
// many environments, each on its own thread.
class RTSPLayerOperations {
 public:
  virtual ~RTSPLayerOperations() = default;

  // MediaSubsession::initiate(): chooses and creates the subsession's read source with
  // MediaSubsession::setReadSource() (its sockets exist already). Returns false, with or
  // without a result message, when the subsession gets no source.
  virtual bool createReadSource(MediaSubsession& subsession, int useSpecialRTPoffset) const = 0;

  // MultiFramedRTPSource's delivery: called whenever a reader waits and packets may be
  // ready; takes packets with the source's steps and delivers at most one frame.
  virtual void doGetNextFrame1(MultiFramedRTPSource& source) const = 0;

  // The Authorization header line (with its CRLF) for a request, or "" for none.
  virtual std::string createAuthenticatorString(RTSPClient& client,
                                                Authenticator const* authenticator, char const* cmd,
                                                char const* url) const = 0;

  // After a reply that is not a success: `responseCode` and the reply's header lines
  // (cursor at the first header after the status line, advanced as lines are read). Fills
  // the authenticator from a challenge it accepts.
  virtual void checkForAuthenticationFailure(RTSPClient& client, unsigned responseCode,
                                             std::string_view& nextLineStart,
                                             Authenticator* authenticator) const = 0;

  // RTSPClient::teardownMediaSubsession(). Returns whether the request was sent.
  virtual bool teardownMediaSubsession(RTSPClient& client, MediaSubsession& subsession) const = 0;
};
