/*
 * Builds the question put to the user about a server key. A common block with the fingerprint and
 * the bit length is wrapped either as a warning about a changed key or as a plain question about
 * an unknown one.
 */
#include "platform/ssh/HostKey.h"

namespace tavrel::ssh {

std::string HostKeyPromptText(const HostKeyInfo& key) {
  std::string details = "Fingerprint for the key received from server: " + key.Fingerprint + ".\r\n" +
                        "Key length: " + std::to_string(key.Bits) + " bits.\r\n";
  // Only Changed gets the warning; Unknown, and any other status, falls through to the plain
  // question.
  if (key.Status == HostKeyStatus::Changed)
    return "WARNING: the key of server " + key.KnownHostsName +
           " has changed since it was stored. Someone may be intercepting the connection, "
           "or the server's key was replaced.\r\n" +
           details + "Replace the stored key and continue connecting?";
  return "The authenticity of server can not be verified.\r\n" + details +
         "Are you sure you want to continue connecting?";
}

}  // namespace tavrel::ssh
