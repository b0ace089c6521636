#pragma once

#include <optional>
#include <string>

// The credentials of a client and what the server's last challenge asked for. A nonce
// that is present selects Digest (RFC 2617, 3.2), an absent one Basic (RFC 2617, 2).
class Authenticator {
 public:
  Authenticator() = default;
  Authenticator(char const* username, char const* password) {
    setUsernameAndPassword(username, password);
  }

  // Null texts are stored as absent.
  void setUsernameAndPassword(char const* username, char const* password);
  // Forgets realm, nonce, opaque, qop and client nonce (the credentials stay).
  void resetChallenge();

  std::optional<std::string> const& username() const { return fUsername; }
  std::optional<std::string> const& password() const { return fPassword; }
  std::optional<std::string> const& realm() const { return fRealm; }
  std::optional<std::string> const& nonce() const { return fNonce; }
  std::optional<std::string> const& opaque() const { return fOpaque; }
  std::optional<std::string> const& qop() const { return fQop; }
  std::string const& clientNonce() const { return fClientNonce; }

  void setRealm(std::optional<std::string> realm) { fRealm = std::move(realm); }
  void setNonce(std::optional<std::string> nonce) { fNonce = std::move(nonce); }
  void setOpaque(std::optional<std::string> opaque) { fOpaque = std::move(opaque); }
  void setQop(std::optional<std::string> qop) { fQop = std::move(qop); }
  void setClientNonce(std::string clientNonce) { fClientNonce = std::move(clientNonce); }

 private:
  std::optional<std::string> fUsername;
  std::optional<std::string> fPassword;
  std::optional<std::string> fRealm;
  std::optional<std::string> fNonce;
  std::optional<std::string> fOpaque;
  std::optional<std::string> fQop;
  std::string fClientNonce;
};
