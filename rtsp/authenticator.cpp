/*
 * Keeps a null name or password distinct from an empty one, and clears challenge state without
 * touching those credentials.
 */
#include "rtsp/authenticator.h"

void Authenticator::setUsernameAndPassword(char const* username, char const* password) {
  fUsername = username != nullptr ? std::optional<std::string>(username) : std::nullopt;
  fPassword = password != nullptr ? std::optional<std::string>(password) : std::nullopt;
}

void Authenticator::resetChallenge() {
  fRealm.reset();
  fNonce.reset();
  fOpaque.reset();
  fQop.reset();
  fClientNonce.clear();
}
