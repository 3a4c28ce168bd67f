#pragma once
// Process-wide markers that other copies of the program can see: lock files under the user's
// runtime folder, held with flock for as long as the object lives. The kernel drops a lock when
// its holder ends, so a crashed copy never leaves a stale marker.

#include <string>
#include <string_view>

namespace calvora {

// $XDG_RUNTIME_DIR/calvora when XDG_RUNTIME_DIR is set, else /tmp/calvora-<uid>. Created owner-only
// when missing; empty when the folder cannot be made or is not a private folder of this user.
std::string LockDirectory();

class InstanceLock {
  public:
    explicit InstanceLock(std::string directory = LockDirectory());
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the shared instance marker "name.lock". alreadyHeld tells whether another copy held
    // it already. False when the lock file cannot be used at all.
    bool AcquireShared(std::string_view name, bool& alreadyHeld);
    // Holds "name.lock" alone (a resource only one copy may use). False when another holds it.
    bool AcquireExclusive(std::string_view name);
    // Whether some other holder has "name.lock" (the file is not created).
    bool IsHeldElsewhere(std::string_view name) const;

    void Release();
    bool Held() const { return m_fd >= 0; }

  private:
    std::string fileFor(std::string_view name) const;

    std::string m_directory;
    int m_fd = -1;
};

}  // namespace calvora
