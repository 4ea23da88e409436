// Host keys: what the caller learns about a server key that is not known yet
// or that differs from the stored one, and how it answers.
#pragma once

#include <functional>
#include <string>

namespace tavrel::ssh {

enum class HostKeyStatus {
  Unknown,  // no key of this server is stored yet
  Changed,  // a different key is stored for this server
};

struct HostKeyInfo {
  std::string Host;         // the server's host name as given in the settings
  unsigned Port = 22;
  std::string KnownHostsName;  // the name the key is stored under: "host" or "[host]:port"
  std::string KeyType;      // "ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa", ...
  std::string Fingerprint;  // as OpenSSH renders it: "SHA256:" + unpadded base64
  int Bits = 0;             // key length in bits
  HostKeyStatus Status = HostKeyStatus::Unknown;
};

enum class HostKeyDecision {
  Reject,
  // Trust an unknown key and store it. Does not accept a changed key.
  AcceptAndStore,
  // Trust the key even though it replaces a stored one, and replace the stored
  // key(s) of this server with it. Accepts an unknown key too.
  ReplaceChangedKey,
};

// Called on the thread that opens the tunnel, before any password is sent.
// The window front end asks the user; command-line and INI logons pass no
// callback, which refuses every key that is not known.
using HostKeyCallback = std::function<HostKeyDecision(const HostKeyInfo&)>;

// The question to put to the user about `key`, lines separated by CR LF.
std::string HostKeyPromptText(const HostKeyInfo& key);

}  // namespace tavrel::ssh
