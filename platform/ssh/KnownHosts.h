// Writing the known_hosts file of the tunnel (OpenSSH's known_hosts format).
// Reading and checking it is libssh's; these functions add and replace entries.
// Called on the thread that opens a tunnel; not safe against two processes
// writing the same file at the same moment (the last writer wins, and both
// writes leave a well-formed file).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrel::ssh {

// True when the host field of the known_hosts `line` names exactly `name`
// ("host" or "[host]:port"), in plain or in hashed ("|1|salt|hash") form.
// Wildcard patterns, negations and marker lines (@revoked, @cert-authority)
// never count as naming a host.
bool KnownHostsLineNames(std::string_view line, std::string_view name);

// Adds `entry` (one line: name, key type, base64 key) to `file`. With
// `replace`, first removes `name` from every line that names it, dropping
// lines that name nothing else. Creates the folder and the file (mode 0600)
// when missing; rewrites go through a temporary file and a rename.
// Throws SshError(HostKeyStore) with the path when the file cannot be written;
// a folder that cannot be made gives "Cannot create \"<folder>\"".
void StoreKnownHost(const std::filesystem::path& file, std::string_view name, std::string_view entry, bool replace);

}  // namespace tavrel::ssh
