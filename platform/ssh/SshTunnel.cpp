/*
 * Runs a local port forward over SSH with libssh. Open does the work that can fail up front: it
 * checks the settings, configures the session, connects, verifies the host key, logs on,
 * optionally opens a trial channel, and binds the local listener; it then hands the session, now
 * non-blocking, to a Worker thread. Run polls an eventfd, the listener, the SSH socket and each
 * accepted socket, and Service moves data through each Link's buffers. Close sets StopRequested,
 * writes to the eventfd and joins the thread. Other threads read only the atomics and Error, which
 * ErrorMutex guards.
 */
#include "platform/ssh/SshTunnel.h"

#include "platform/ssh/KnownHosts.h"
#include "platform/ssh/LocalPort.h"
#include "platform/ssh/SshError.h"

#include <libssh/libssh.h>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrel::ssh {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes buffered per direction of one forwarded connection. A direction reads
// again only when its buffer is empty, so a slow reader holds back its writer
// (through the SSH channel window) instead of filling memory.
constexpr size_t kBufferSize = 64 * 1024;

// SessionPtr uses this closer, so a throw in Open and the reset in Shutdown both disconnect and
// free the session.
struct SessionCloser {
  void operator()(ssh_session session) const {
    ssh_disconnect(session);
    ssh_free(session);
  }
};
using SessionPtr = std::unique_ptr<std::remove_pointer_t<ssh_session>, SessionCloser>;

struct KeyCloser {
  void operator()(ssh_key key) const { ssh_key_free(key); }
};
using KeyPtr = std::unique_ptr<std::remove_pointer_t<ssh_key>, KeyCloser>;

std::string HostPort(const std::string& host, unsigned port) {
  // A host containing ':' (an IPv6 literal) is bracketed, so "::1" with port 22 gives "[::1]:22".
  if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
  return host + ":" + std::to_string(port);
}

std::string SessionError(ssh_session session) {
  const char* text = ssh_get_error(session);
  // Null and empty messages both become "unknown error", so user messages never end in a bare
  // colon.
  return text && *text ? text : "unknown error";
}

// libssh expands "%" sequences and a leading "~" in the known_hosts path.
std::string EscapeLibsshPath(const std::filesystem::path& path) {
  // An absolute path never begins with '~'. Each '%' is doubled, so "/data/50%/kh" becomes
  // "/data/50%%/kh".
  std::string text = std::filesystem::absolute(path).string();
  std::string escaped;
  for (char c : text) {
    if (c == '%') escaped += '%';
    escaped += c;
  }
  return escaped;
}

// Reads one SSH wire string (uint32 length + bytes) from `blob`.
bool ReadWireString(std::vector<unsigned char>& blob, size_t& at, const unsigned char*& data, size_t& size) {
  // The checks subtract from the remaining length instead of adding to at, so a declared length
  // near 2^32 simply fails.
  if (blob.size() - at < 4) return false;
  // The length is a big-endian uint32: bytes 00 00 01 01 give 257.
  size = (size_t{blob[at]} << 24) | (size_t{blob[at + 1]} << 16) | (size_t{blob[at + 2]} << 8) | blob[at + 3];
  at += 4;
  if (blob.size() - at < size) return false;
  data = blob.data() + at;
  at += size;
  return true;
}

// The bit length of an unsigned big-endian number (an SSH mpint).
int BitLength(const unsigned char* data, size_t size) {
  // An mpint carries a leading zero byte when its top bit is set, so leading zeros are skipped
  // first.
  while (size > 0 && *data == 0) {
    ++data;
    --size;
  }
  if (size == 0) return 0;
  // For example, bytes 00 80 00 are cut to 80 00. That gives (2-1)*8 = 8, plus 8 shifts for the
  // top byte 0x80, for 16 bits.
  int bits = static_cast<int>(size - 1) * 8;
  for (unsigned char top = *data; top; top >>= 1) ++bits;
  return bits;
}

// Key length in bits: fixed by the curve, or the modulus (RSA) or prime (DSA)
// length read from the public key blob.
int KeyBits(ssh_key key) {
  switch (ssh_key_type(key)) {
    case SSH_KEYTYPE_ED25519:
    case SSH_KEYTYPE_ED25519_CERT01:
    case SSH_KEYTYPE_SK_ED25519:
    case SSH_KEYTYPE_SK_ED25519_CERT01:
    case SSH_KEYTYPE_ECDSA_P256:
    case SSH_KEYTYPE_ECDSA_P256_CERT01:
    case SSH_KEYTYPE_SK_ECDSA:
    case SSH_KEYTYPE_SK_ECDSA_CERT01:
      // Curve keys, their certificates and the security-key variants report the curve size without
      // reading the blob.
      return 256;
    case SSH_KEYTYPE_ECDSA_P384:
    case SSH_KEYTYPE_ECDSA_P384_CERT01:
      return 384;
    case SSH_KEYTYPE_ECDSA_P521:
    case SSH_KEYTYPE_ECDSA_P521_CERT01:
      return 521;
    case SSH_KEYTYPE_RSA:
    case SSH_KEYTYPE_DSS:
      break;
    // Every other type, including RSA and DSA certificates, reports 0 bits.
    default:
      return 0;
  }
  char* base64 = nullptr;
  if (ssh_pki_export_pubkey_base64(key, &base64) != SSH_OK || !base64) return 0;
  std::string text(base64);
  ssh_string_free_char(base64);
  // Padding decodes to extra zero bytes at the end. They do no harm, because the fields are read
  // by their length prefixes.
  std::vector<unsigned char> blob(text.size() / 4 * 3 + 3);
  int n = EVP_DecodeBlock(blob.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return 0;
  blob.resize(static_cast<size_t>(n));
  size_t at = 0;
  const unsigned char* data = nullptr;
  size_t size = 0;
  // RSA: type, e, n. DSA: type, p, q, g, y.
  if (!ReadWireString(blob, at, data, size)) return 0;
  // The first read took the key type name. For RSA this read skips e so that the next one lands on
  // n; for DSA the next read is already p.
  if (ssh_key_type(key) == SSH_KEYTYPE_RSA && !ReadWireString(blob, at, data, size)) return 0;
  if (!ReadWireString(blob, at, data, size)) return 0;
  return BitLength(data, size);
}

std::string KeyTypeName(ssh_key key) {
  enum ssh_keytypes_e type = ssh_key_type(key);
  switch (type) {
    case SSH_KEYTYPE_ECDSA_P256:
    case SSH_KEYTYPE_ECDSA_P384:
    case SSH_KEYTYPE_ECDSA_P521: {
      // For ECDSA, the curve-specific name is preferred; without one, the generic type name below
      // is used.
      const char* name = ssh_pki_key_ecdsa_name(key);
      if (name) return name;
      break;
    }
    default:
      break;
  }
  const char* name = ssh_key_type_to_char(type);
  return name ? name : "unknown";
}

std::string Fingerprint(ssh_key key) {
  unsigned char* hash = nullptr;
  size_t length = 0;
  // A failure gives an empty fingerprint rather than stopping the host-key question.
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) return {};
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  ssh_clean_pubkey_hash(&hash);
  std::string result = text ? text : "";
  ssh_string_free_char(text);
  return result;
}

// Each failure is a Settings error naming the option, such as "Invalid SSH setting (port): ...".
void SetOption(ssh_session session, enum ssh_options_e option, const void* value, const char* what) {
  if (ssh_options_set(session, option, value) != SSH_OK)
    throw SshError(SshErrorKind::Settings, std::string("Invalid SSH setting (") + what + "): " + SessionError(session));
}

// Checks the server's key against the known_hosts file; asks `onHostKey`
// about an unknown or changed key and stores an accepted one.
void VerifyHostKey(ssh_session session, const TunnelSettings& settings, const HostKeyCallback& onHostKey) {
  // Any state other than OK and ERROR reaches the user, and it counts as Unknown unless it is
  // CHANGED or OTHER; a missing file is one such case.
  enum ssh_known_hosts_e state = ssh_session_is_known_server(session);
  if (state == SSH_KNOWN_HOSTS_OK) return;
  if (state == SSH_KNOWN_HOSTS_ERROR)
    throw SshError(SshErrorKind::HostKeyStore, "Cannot check the SSH server's key against \"" +
                                                   settings.KnownHostsFile.string() + "\": " + SessionError(session));
  ssh_key rawKey = nullptr;
  if (ssh_get_server_publickey(session, &rawKey) != SSH_OK)
    throw SshError(SshErrorKind::Failed, "Cannot read the SSH server's key: " + SessionError(session));
  KeyPtr key(rawKey);
  char* rawEntry = nullptr;
  if (ssh_session_export_known_hosts_entry(session, &rawEntry) != SSH_OK || !rawEntry)
    throw SshError(SshErrorKind::Failed, "Cannot read the SSH server's key: " + SessionError(session));
  std::string entry = rawEntry;
  ssh_string_free_char(rawEntry);

  HostKeyInfo info;
  info.Host = settings.Host;
  info.Port = settings.Port;
  // The exported entry reads "name type key". Its first field is the name libssh stores the host
  // under, "host" or "[host]:port", and StoreKnownHost matches on it.
  info.KnownHostsName = entry.substr(0, entry.find(' '));
  info.KeyType = KeyTypeName(key.get());
  info.Fingerprint = Fingerprint(key.get());
  info.Bits = KeyBits(key.get());
  // A stored key of another type counts as changed too: only the user can
  // tell whether the server really got a new kind of key.
  info.Status = state == SSH_KNOWN_HOSTS_CHANGED || state == SSH_KNOWN_HOSTS_OTHER ? HostKeyStatus::Changed
                                                                                   : HostKeyStatus::Unknown;

  // Without a callback, every unknown or changed key is rejected.
  HostKeyDecision decision = onHostKey ? onHostKey(info) : HostKeyDecision::Reject;
  // AcceptAndStore on a changed key counts as a rejection, so a plain accept can never overwrite a
  // stored key. ReplaceChangedKey accepts either status.
  bool accepted = decision == HostKeyDecision::ReplaceChangedKey ||
                  (decision == HostKeyDecision::AcceptAndStore && info.Status == HostKeyStatus::Unknown);
  if (!accepted) {
    if (info.Status == HostKeyStatus::Changed)
      throw SshError(SshErrorKind::HostKeyChanged,
                     "The key of SSH server " + info.KnownHostsName + " has changed (" + info.KeyType + " " +
                         info.Fingerprint + ") and was refused. Someone may be intercepting the connection; if the "
                         "server's key was replaced on purpose, accept the new key when logging on in the window.");
    throw SshError(SshErrorKind::HostKeyUnknown,
                   "The key of SSH server " + info.KnownHostsName + " is not known (" + info.KeyType + " " +
                       info.Fingerprint + ") and was not accepted. Accept it once when logging on in the window.");
  }
  // A changed key replaces every entry naming this host, while an unknown key is appended. A
  // failed store throws, so Open never reaches Authenticate.
  StoreKnownHost(settings.KnownHostsFile, info.KnownHostsName, entry, info.Status == HostKeyStatus::Changed);
}

// Logs on with the password; servers that take passwords only through
// keyboard-interactive prompts get it there (one hidden prompt a round).
void Authenticate(ssh_session session, const TunnelSettings& settings) {
  // Password authentication is tried first. Only a denied or partial result, with
  // keyboard-interactive on offer, goes on to the prompt loop.
  int rc = ssh_userauth_password(session, nullptr, settings.Password.c_str());
  if ((rc == SSH_AUTH_DENIED || rc == SSH_AUTH_PARTIAL) &&
      (ssh_userauth_list(session, nullptr) & SSH_AUTH_METHOD_INTERACTIVE)) {
    rc = ssh_userauth_kbdint(session, nullptr, nullptr);
    // There are at most five kbdint calls: the first one plus four rounds. A round with several
    // prompts, or with an echoed prompt, stops without answering.
    for (int round = 0; rc == SSH_AUTH_INFO && round < 4; ++round) {
      int prompts = ssh_userauth_kbdint_getnprompts(session);
      if (prompts > 1) break;
      // A round with zero prompts is simply acknowledged by the next call.
      if (prompts == 1) {
        char echo = 0;
        ssh_userauth_kbdint_getprompt(session, 0, &echo);
        if (echo || ssh_userauth_kbdint_setanswer(session, 0, settings.Password.c_str()) < 0) break;
      }
      rc = ssh_userauth_kbdint(session, nullptr, nullptr);
    }
  }
  // SSH_AUTH_ERROR is a connection failure. Any other leftover result, such as DENIED, PARTIAL or
  // an unfinished INFO, is reported as a refused password.
  if (rc == SSH_AUTH_SUCCESS) return;
  if (rc == SSH_AUTH_ERROR)
    throw SshError(SshErrorKind::Failed,
                   "SSH logon to " + HostPort(settings.Host, settings.Port) + " failed: " + SessionError(session));
  throw SshError(SshErrorKind::Authentication, "SSH authentication failed: " + HostPort(settings.Host, settings.Port) +
                                                   " did not accept the password of user \"" + settings.User + "\".");
}

std::string ForwardRefusedText(ssh_session session, const std::string& server, const std::string& destination) {
  return "The SSH server " + server + " refused to forward connections to " + destination + ": " +
         SessionError(session);
}

}  // namespace

// One forwarded connection: the accepted local socket and its channel.
struct Link {
  // Closing happens when the Link is destroyed or when Finish resets it.
  UniqueFd Socket;
  // Owned by the link and freed in Finish.
  ssh_channel Channel = nullptr;
  // The accepted client's port, which is sent to the server as the originating port.
  unsigned PeerPort = 0;
  // False while ssh_channel_open_forward is still pending. A trial channel taken over in Accept is
  // open already.
  bool Opened = false;
  // Set only for channels that Accept creates; a taken-over trial channel never checks it.
  Clock::time_point OpenDeadline;
  // Holds channel data on its way to the client: Pos is how much has been sent and Len how much is
  // held. ToChannel works the same way in the other direction.
  std::vector<char> ToSocket = std::vector<char>(kBufferSize);
  size_t ToSocketPos = 0, ToSocketLen = 0;
  std::vector<char> ToChannel = std::vector<char>(kBufferSize);
  size_t ToChannelPos = 0, ToChannelLen = 0;
  // LocalEof means the client stopped sending; EofSent means that was passed to the channel.
  // RemoteEof means channel EOF was read; SocketShut means the client was told. Done means Finish
  // ran and the link waits for removal.
  bool LocalEof = false, EofSent = false, RemoteEof = false, SocketShut = false, Done = false;
  // A write took nothing although the window had room (a key re-exchange is
  // running): wait for SSH traffic instead of retrying at once.
  bool WriteStalled = false;
};

struct SshTunnel::Worker {
  SessionPtr Session;
  // Holds the session, so ssh_event_dopoll can process incoming SSH packets for it.
  ssh_event Event = nullptr;
  LocalListener Listener;
  // An eventfd that Close writes to, so poll wakes at once.
  UniqueFd Wake;
  std::string Server;  // host:port of the SSH server, for messages
  std::string DestinationHost;
  unsigned DestinationPort = 0;
  std::string Destination;  // host:port, for messages
  std::chrono::seconds Timeout{15};
  std::vector<std::unique_ptr<Link>> Links;
  // The open trial channel of Open, waiting for the first local connection.
  ssh_channel Spare = nullptr;
  // Once this time passes, an unused trial channel is dropped.
  Clock::time_point SpareDeadline;
  // Set when accept runs out of descriptors or memory. Until then, the listener is polled with no
  // events.
  Clock::time_point ListenerRestUntil;
  std::thread Thread;
  // Set before the thread starts and cleared only at the end of Shutdown; IsOpen reads it.
  std::atomic<bool> Running{false};
  std::atomic<bool> StopRequested{false};
  // The number of live links after each pass, for ConnectionCount.
  std::atomic<size_t> Connections{0};
  mutable std::mutex ErrorMutex;
  // Holds only the latest failure: each SetError overwrites it, and nothing clears it while the
  // Worker lives.
  std::string Error;

  // Covers a Worker dropped by a throw in Open before its thread started. The body runs while
  // Session still exists, so the spare channel is freed before the session is.
  ~Worker() {
    DropSpare();
    if (Event) ssh_event_free(Event);
  }

  // A channel that libssh already closed is only freed, not closed again.
  void DropSpare() {
    if (!Spare) return;
    if (!ssh_channel_is_closed(Spare)) ssh_channel_close(Spare);
    ssh_channel_free(Spare);
    Spare = nullptr;
  }

  void SetError(std::string text) {
    std::lock_guard lock(ErrorMutex);
    Error = std::move(text);
  }

  void Run();
  void Accept();
  void Service(Link& link, short revents);
  void Finish(Link& link);
  bool HasPendingWork(Link& link);
  void Shutdown();
};

void SshTunnel::Worker::Accept() {
  // The loop accepts until the queue is empty, because one POLLIN on the non-blocking listener can
  // stand for several clients.
  for (;;) {
    sockaddr_in peer{};
    socklen_t peerSize = sizeof peer;
    int fd = ::accept4(Listener.Socket.Get(), reinterpret_cast<sockaddr*>(&peer), &peerSize,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors or memory: the waiting client stays queued, and the
      // listener rests a moment instead of waking the loop without end.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        SetError(std::string("Cannot accept a connection on the tunnel's port: ") + std::strerror(errno));
        // Run sets the listener's poll events to 0 until this time, then listens again.
        ListenerRestUntil = Clock::now() + std::chrono::seconds(1);
      }
      return;  // EAGAIN: none left; other errors: that client is gone already
    }
    auto link = std::make_unique<Link>();
    link->Socket.Reset(fd);
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    link->PeerPort = ntohs(peer.sin_port);
    // The trial channel serves if the destination has not given up on it.
    if (Spare && !ssh_channel_is_closed(Spare) && !ssh_channel_is_eof(Spare)) {
      // Spare is cleared here, so only one client can take the trial channel and later clients
      // open their own.
      link->Channel = std::exchange(Spare, nullptr);
      link->Opened = true;
      Links.push_back(std::move(link));
      continue;
    }
    // A trial channel the destination closed or ended is dropped once a client arrives.
    DropSpare();
    link->Channel = ssh_channel_new(Session.get());
    // The open itself happens in Service, which retries it on each pass until the server answers
    // or this deadline passes.
    link->OpenDeadline = Clock::now() + Timeout;
    if (!link->Channel) {
      SetError("Cannot open an SSH channel: " + SessionError(Session.get()));
      // Without a channel, the link is discarded here, and its socket closes as the unique_ptr
      // goes out of scope.
      continue;
    }
    Links.push_back(std::move(link));
  }
}

// This only marks the link. Run erases it after the service pass, so Links never shrinks while it
// is being indexed.
void SshTunnel::Worker::Finish(Link& link) {
  link.Done = true;
  link.Socket.Reset();
  if (link.Channel) {
    // A close is sent only on a channel that was opened; a pending one is just freed.
    if (link.Opened && !ssh_channel_is_closed(link.Channel)) ssh_channel_close(link.Channel);
    ssh_channel_free(link.Channel);
    link.Channel = nullptr;
  }
}

// Moves what can be moved without waiting, in both directions, and ends the
// connection once both directions are finished or either side failed.
void SshTunnel::Worker::Service(Link& link, short revents) {
  if (!link.Opened) {
    // The session is non-blocking: SSH_AGAIN means the server has not answered yet, and the next
    // pass calls again with the same arguments.
    int rc = ssh_channel_open_forward(link.Channel, DestinationHost.c_str(), static_cast<int>(DestinationPort),
                                      "127.0.0.1", static_cast<int>(link.PeerPort));
    if (rc == SSH_AGAIN) {
      if (Clock::now() < link.OpenDeadline) return;
      SetError("The SSH server " + Server + " did not open a channel to " + Destination + " in time.");
      return Finish(link);
    }
    if (rc != SSH_OK) {
      SetError(ForwardRefusedText(Session.get(), Server, Destination));
      return Finish(link);
    }
    link.Opened = true;
  }
  // An error or invalid descriptor on the local socket ends the link, but only after the channel's
  // open has finished.
  if (revents & (POLLERR | POLLNVAL)) return Finish(link);
  // Each call runs up to 16 rounds, so one busy link cannot starve the others. A round that moves
  // nothing ends the call early.
  for (int round = 0; round < 16; ++round) {
    bool progress = false;
    // Channel -> local socket.
    if (link.ToSocketLen == 0 && !link.RemoteEof) {
      // Reads go only into an empty buffer, which keeps the flow control described at kBufferSize.
      // A result of 0 means nothing is waiting.
      int n = ssh_channel_read_nonblocking(link.Channel, link.ToSocket.data(), kBufferSize, 0);
      if (n > 0) {
        link.ToSocketLen = static_cast<size_t>(n);
        link.ToSocketPos = 0;
        progress = true;
      } else if (n == SSH_EOF) {
        link.RemoteEof = true;
        progress = true;
      } else if (n < 0) {
        return Finish(link);
      }
    }
    if (link.ToSocketPos < link.ToSocketLen) {
      ssize_t n = ::send(link.Socket.Get(), link.ToSocket.data() + link.ToSocketPos,
                         link.ToSocketLen - link.ToSocketPos, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        link.ToSocketPos += static_cast<size_t>(n);
        // Once the whole chunk is sent, both indexes return to 0, so the next channel read can
        // start.
        if (link.ToSocketPos == link.ToSocketLen) link.ToSocketPos = link.ToSocketLen = 0;
        progress = true;
      } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        return Finish(link);
      }
    }
    // The client gets its EOF only after every byte the channel sent has been delivered.
    if (link.RemoteEof && link.ToSocketLen == 0 && !link.SocketShut) {
      ::shutdown(link.Socket.Get(), SHUT_WR);
      link.SocketShut = true;
      progress = true;
    }
    // Local socket -> channel, never more than the channel window takes.
    if (link.ToChannelPos < link.ToChannelLen) {
      // Writes are capped at the current remote window. With a zero window nothing is written, and
      // the data waits for a window adjustment.
      size_t want = std::min<size_t>(link.ToChannelLen - link.ToChannelPos, ssh_channel_window_size(link.Channel));
      if (want > 0) {
        int n = ssh_channel_write(link.Channel, link.ToChannel.data() + link.ToChannelPos, static_cast<uint32_t>(want));
        if (n < 0) return Finish(link);
        // If zero bytes are taken although the window has room, the write is marked as stalled
        // until SSH traffic arrives. Meanwhile HasPendingWork stops forcing zero-timeout polls.
        link.WriteStalled = n == 0;
        link.ToChannelPos += static_cast<size_t>(n);
        if (link.ToChannelPos == link.ToChannelLen) link.ToChannelPos = link.ToChannelLen = 0;
        progress = progress || n > 0;
      }
    }
    if (link.ToChannelLen == 0 && !link.LocalEof) {
      // The client is read only after its previous chunk has all gone to the channel.
      ssize_t n = ::recv(link.Socket.Get(), link.ToChannel.data(), kBufferSize, MSG_DONTWAIT);
      if (n > 0) {
        link.ToChannelLen = static_cast<size_t>(n);
        link.ToChannelPos = 0;
        progress = true;
      } else if (n == 0) {
        link.LocalEof = true;
        progress = true;
      } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        return Finish(link);
      }
    }
    if (link.LocalEof && link.ToChannelLen == 0 && !link.EofSent) {
      // The channel EOF follows only after all client data was written. A closed channel gets no
      // EOF, but it still counts as sent.
      if (!ssh_channel_is_closed(link.Channel)) ssh_channel_send_eof(link.Channel);
      link.EofSent = true;
      progress = true;
    }
    // Both directions done, or the remote end closed and all it sent is out.
    if (link.SocketShut && (link.EofSent || ssh_channel_is_closed(link.Channel))) return Finish(link);
    // A round that moved nothing means the link must wait for an event.
    if (!progress) break;
  }
}

// True when the link can move data without waiting for a poll event: libssh
// may have read channel data or a window adjustment while serving another link.
bool SshTunnel::Worker::HasPendingWork(Link& link) {
  if (!link.Opened) return false;
  // A nonzero result from ssh_channel_poll, whether buffered data or EOF, means Service can go on
  // without a poll event.
  if (link.ToSocketLen == 0 && !link.RemoteEof && ssh_channel_poll(link.Channel, 0) != 0) return true;
  if (link.ToChannelPos < link.ToChannelLen && !link.WriteStalled && ssh_channel_window_size(link.Channel) > 0)
    return true;
  return false;
}

void SshTunnel::Worker::Run() {
  std::vector<pollfd> fds;
  while (!StopRequested.load()) {
    fds.clear();
    // The order of fds is fixed: 0 is the wake eventfd, 1 the listener, 2 the SSH socket, and 3
    // onward one per link in Links order. The indexing after poll relies on this order.
    fds.push_back({Wake.Get(), POLLIN, 0});
    // While resting, the listener stays in the set with no events, so the later indexes keep their
    // places.
    fds.push_back({Listener.Socket.Get(), static_cast<short>(Clock::now() < ListenerRestUntil ? 0 : POLLIN), 0});
    short sessionEvents = POLLIN;
    // POLLOUT is requested only when libssh has output queued; otherwise poll would return at once
    // on every pass.
    if (ssh_get_poll_flags(Session.get()) & SSH_WRITE_PENDING) sessionEvents |= POLLOUT;
    fds.push_back({ssh_get_fd(Session.get()), sessionEvents, 0});
    bool opening = false, pending = false;
    for (auto& link : Links) {
      short events = 0;
      // Links not yet opened ask for no events, but they still get an entry so the indexes stay
      // aligned.
      if (link->Opened && !link->LocalEof && link->ToChannelLen == 0) events |= POLLIN;
      if (link->ToSocketPos < link->ToSocketLen) events |= POLLOUT;
      fds.push_back({link->Socket.Get(), events, 0});
      opening = opening || !link->Opened;
      pending = pending || HasPendingWork(*link);
    }
    // A channel being opened is retried as its answer arrives; the time-out
    // keeps its deadline checked even when nothing arrives.
    int timeout = pending ? 0 : (opening || Spare) ? 100 : 1000;
    // Waits 0 ms when some link can work without an event, 100 ms while a channel open or the
    // trial channel's deadline needs checking, and 1 s otherwise.
    int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) {
      SetError(std::string("Tunnel failure: poll: ") + std::strerror(errno));
      break;
    }
    // A stop request wins over any ready events, so no more work is done on a closing tunnel.
    if (StopRequested.load()) break;
    if (fds[0].revents & POLLIN) {
      uint64_t count = 0;
      // Reading resets the eventfd counter; the value itself is not needed.
      [[maybe_unused]] ssize_t ignored = ::read(Wake.Get(), &count, sizeof count);
    }
    if (fds[2].revents) {
      // Lets libssh read and process pending packets, which updates the channel data and window
      // sizes used below. New traffic also clears every stall flag.
      ssh_event_dopoll(Event, 0);
      for (auto& link : Links) link->WriteStalled = false;
    }
    // This check runs on every pass, so a dropped connection ends the loop even when the SSH
    // socket had no event.
    if (!ssh_is_connected(Session.get())) {
      SetError("The SSH connection to " + Server + " was lost: " + SessionError(Session.get()));
      break;
    }
    if (fds[1].revents & POLLIN) Accept();
    if (Spare && Clock::now() >= SpareDeadline) DropSpare();
    // Links accepted in this pass have no pollfd. They are served with no events, which starts
    // their channel open at once.
    size_t polled = fds.size() - 3;
    for (size_t i = 0; i < Links.size(); ++i) {
      short revents = i < polled ? fds[3 + i].revents : 0;
      if (!Links[i]->Done) Service(*Links[i], revents);
    }
    // Finished links are removed only after the whole pass, so the indexes into fds stay valid
    // while links are served.
    std::erase_if(Links, [](const std::unique_ptr<Link>& link) { return link->Done; });
    Connections.store(Links.size());
  }
  // Every way out of the loop, including a lost connection or a poll failure, ends in Shutdown on
  // this thread.
  Shutdown();
}

// Closes every connection, its channel and the SSH connection; on the I/O
// thread, like every other libssh call after Open.
void SshTunnel::Worker::Shutdown() {
  // The listener closes first, so no new clients arrive while the connections are torn down.
  Listener.Socket.Reset();
  DropSpare();
  for (auto& link : Links)
    if (!link->Done) Finish(*link);
  Links.clear();
  Connections.store(0);
  if (Event) {
    // The session leaves the event before the event is freed.
    ssh_event_remove_session(Event, Session.get());
    ssh_event_free(Event);
    Event = nullptr;
  }
  // Queued close and EOF messages get up to one second to go out before the session is freed.
  ssh_blocking_flush(Session.get(), 1000);
  Session.reset();
  // Running drops only after everything is released, so IsOpen stays true until then.
  Running.store(false);
}

SshTunnel::SshTunnel() = default;

SshTunnel::~SshTunnel() { Close(); }

void SshTunnel::Open(const TunnelSettings& settings, const HostKeyCallback& onHostKey) {
  // Any previous tunnel is stopped first. A throw below frees the partly built Worker and its
  // session, leaving the object closed.
  Close();
  if (settings.Host.empty()) throw SshError(SshErrorKind::Settings, "The SSH host is not set.");
  if (settings.User.empty()) throw SshError(SshErrorKind::Settings, "The SSH user name is not set.");
  if (settings.Port == 0 || settings.Port > 65535)
    throw SshError(SshErrorKind::Settings, "The SSH port " + std::to_string(settings.Port) + " is not valid.");
  if (settings.DestinationPort == 0 || settings.DestinationPort > 65535)
    throw SshError(SshErrorKind::Settings,
                   "The port to tunnel to (" + std::to_string(settings.DestinationPort) + ") is not valid.");
  if (settings.KnownHostsFile.empty()) throw SshError(SshErrorKind::Settings, "The known hosts file is not set.");

  auto worker = std::make_unique<Worker>();
  worker->Server = HostPort(settings.Host, settings.Port);
  // An empty destination host means the SSH server itself.
  worker->DestinationHost = settings.DestinationHost.empty() ? settings.Host : settings.DestinationHost;
  worker->DestinationPort = settings.DestinationPort;
  worker->Destination = HostPort(worker->DestinationHost, worker->DestinationPort);
  worker->Timeout = settings.Timeout;

  worker->Session.reset(ssh_new());
  ssh_session session = worker->Session.get();
  if (!session) throw SshError(SshErrorKind::Failed, "Cannot create an SSH session.");
  // Only these settings count: no ~/.ssh/config, no system-wide known hosts.
  bool processConfig = false;
  SetOption(session, SSH_OPTIONS_PROCESS_CONFIG, &processConfig, "configuration files");
  SetOption(session, SSH_OPTIONS_HOST, settings.Host.c_str(), "host");
  unsigned int port = settings.Port;
  SetOption(session, SSH_OPTIONS_PORT, &port, "port");
  SetOption(session, SSH_OPTIONS_USER, settings.User.c_str(), "user");
  // The same number of seconds bounds libssh's connect and, through Worker::Timeout, each channel
  // open in Accept.
  long timeout = static_cast<long>(settings.Timeout.count());
  SetOption(session, SSH_OPTIONS_TIMEOUT, &timeout, "time-out");
  std::string knownHosts = EscapeLibsshPath(settings.KnownHostsFile);
  SetOption(session, SSH_OPTIONS_KNOWNHOSTS, knownHosts.c_str(), "known hosts file");
  SetOption(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null", "global known hosts file");

  if (ssh_connect(session) != SSH_OK)
    throw SshError(SshErrorKind::Unreachable,
                   "Can not connect to SSH server " + worker->Server + ": " + SessionError(session));
  // The key is verified before Authenticate runs, so the password is sent only after the key check
  // has passed.
  VerifyHostKey(session, settings, onHostKey);
  Authenticate(session, settings);

  // The probe opens a real channel right away, so a refused destination fails Open instead of the
  // first client. The probe is kept as Spare for the first client.
  if (settings.CheckForwarding) {
    ssh_channel probe = ssh_channel_new(session);
    if (!probe) throw SshError(SshErrorKind::Failed, "Cannot open an SSH channel: " + SessionError(session));
    // The originating port is 0 because no client exists yet.
    int rc = ssh_channel_open_forward(probe, worker->DestinationHost.c_str(), static_cast<int>(settings.DestinationPort),
                                      "127.0.0.1", 0);
    if (rc != SSH_OK) {
      std::string error = ForwardRefusedText(session, worker->Server, worker->Destination);
      // The worker does not own the probe yet, so the probe is freed here before the throw.
      ssh_channel_free(probe);
      throw SshError(SshErrorKind::ForwardingRefused, error);
    }
    worker->Spare = probe;
    // TrialChannelKeep bounds how long the probe waits for a client before Run drops it.
    worker->SpareDeadline = Clock::now() + settings.TrialChannelKeep;
  }

  // The listener is bound only after logon, so a failed logon never holds a local port.
  worker->Listener = ListenOnFreeLocalPort(settings.FirstLocalPort, kLocalPortTries);
  worker->Wake.Reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  worker->Event = ssh_event_new();
  if (!worker->Wake || !worker->Event || ssh_event_add_session(worker->Event, session) != SSH_OK)
    throw SshError(SshErrorKind::Failed, "Cannot start the SSH tunnel's I/O.");
  // From here on, libssh calls on this session do not block, which the worker loop relies on, for
  // example through SSH_AGAIN in Service.
  ssh_set_blocking(session, 0);

  // localPort_ keeps the last opened port, even after Close.
  localPort_ = worker->Listener.Port;
  worker->Running.store(true);
  // The thread gets a raw pointer. Close joins the thread before worker_ is reset, and the
  // destructor calls Close.
  Worker* raw = worker.get();
  worker->Thread = std::thread([raw] { raw->Run(); });
  worker_ = std::move(worker);
}

void SshTunnel::Close() {
  if (!worker_) return;
  // The flag is set before the eventfd write, so the woken loop sees it at its check after poll.
  worker_->StopRequested.store(true);
  uint64_t one = 1;
  [[maybe_unused]] ssize_t ignored = ::write(worker_->Wake.Get(), &one, sizeof one);
  // Run always ends in Shutdown, so after the join the reset only frees resources that are already
  // closed.
  if (worker_->Thread.joinable()) worker_->Thread.join();
  worker_.reset();
}

// Turns false once the worker thread ends by itself, such as on a lost connection, even though
// worker_ lives on until Close.
bool SshTunnel::IsOpen() const { return worker_ && worker_->Running.load(); }

unsigned SshTunnel::LocalPort() const { return localPort_; }

size_t SshTunnel::ConnectionCount() const { return worker_ ? worker_->Connections.load() : 0; }

// The error stays readable after the loop ends, until Close or the next Open.
std::string SshTunnel::LastError() const {
  if (!worker_) return {};
  std::lock_guard lock(worker_->ErrorMutex);
  return worker_->Error;
}

}  // namespace tavrel::ssh
