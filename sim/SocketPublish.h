#pragma once
// A listening Unix socket that appears at its path only once it accepts connections.
//
// bind() creates the file before listen() is called; a peer that sees the file in between and
// connects is refused. The socket is therefore bound under a hidden name in the same folder,
// set listening, and then renamed onto its path (rename is atomic within a folder).

#include <string>

namespace calvora::sim {

// Binds fd to path through a hidden name and listens with backlog. false with error set (the
// hidden name removed) when any step fails; the caller closes fd.
bool ListenAtPath(int fd, const std::string& path, int backlog, std::string& error);

}  // namespace calvora::sim
