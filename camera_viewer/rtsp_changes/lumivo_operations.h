#pragma once

#include <string>
#include <string_view>

#include "rtsp/layer_operations.h"

// The camera viewer's versions of the RTSP layer's operations (see rtsp_changes.h for the
// entry that installs them). Stateless: one instance serves every environment.
class LumivoRtspOperations final : public RTSPLayerOperations {
 public:
  // Read source by codec name (compared exactly): the video formats, a simple source for the
  // audio formats, none for the others. Result messages: "RTP payload format unknown or not
  // supported" (unknown name, negative offset), "Failed to create read source" (no source).
  bool createReadSource(MediaSubsession& subsession, int useSpecialRTPoffset) const override;

  // Delivery: every packet taken stores its loss report in fPacketLossPreceded; a packet that
  // begins a frame after loss restarts the frame; a continuing packet after loss is kept, so a
  // frame with a lost fragment is delivered with the gap.
  void doGetNextFrame1(MultiFramedRTPSource& source) const override;

  // Digest (RFC 2617) when the authenticator has a nonce: uri "/", nc 00000001, the
  // authenticator's client nonce; with qop "auth" the qop form, else the form without qop;
  // the server's opaque echoed when there was one. Basic otherwise. "" without realm, user
  // name or password.
  std::string createAuthenticatorString(RTSPClient& client, Authenticator const* authenticator,
                                        char const* cmd, char const* url) const override;

  // Reads every WWW-Authenticate line of a 401 reply; parameters in any order, names in any
  // case, qop and opaque optional. Digest (MD5, qop "auth" or none) wins over Basic. Sets
  // realm, nonce, opaque, qop and a fresh random client nonce.
  void checkForAuthenticationFailure(RTSPClient& client, unsigned responseCode,
                                     std::string_view& nextLineStart,
                                     Authenticator* authenticator) const override;

  // TEARDOWN for the whole session (the subsession's control suffix left out; with an
  // absolute control URL, the session's URL); the session identifier is forgotten once sent.
  // No reply is read, except through the HTTP tunnel: there the reply is awaited for up to
  // a second, so the server has read the request before the client closes the tunnel.
  bool teardownMediaSubsession(RTSPClient& client, MediaSubsession& subsession) const override;
};

// 32 lowercase hexadecimal digits from the system's random source.
std::string MakeClientNonce();
