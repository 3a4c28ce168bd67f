#pragma once
// Whole-file writes that never leave a half-written file behind: the bytes go to a temporary
// file in the target's folder, which is flushed, synced and renamed over the target. A crash or
// a full disk leaves the old file as it was.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace calvora {

class AtomicFileWriter {
  public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();  // abandons an uncommitted file
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Creates the temporary file next to path. mode applies to the final file.
    bool open(const std::string& path, mode_t mode = 0644);
    bool isOpen() const { return m_fd >= 0; }
    // Appends bytes; the first failure is remembered and every later call fails too.
    bool write(std::string_view bytes);
    // Flushes, syncs and renames over the target. False (and the target untouched) on any failure.
    bool commit();
    // Removes the temporary file without touching the target.
    void abandon();

    // errno of the first failure, 0 when none.
    int error() const { return m_error; }
    std::string errorText() const;

  private:
    bool fail(int err);

    int m_fd = -1;
    int m_error = 0;
    std::string m_path;
    std::string m_tempPath;
};

// Writes the whole content at once. On failure returns false and sets *err to errno when given.
bool WriteFileAtomically(const std::string& path, std::string_view content, mode_t mode = 0644,
                         int* err = nullptr);

// Reads a whole file as bytes. False when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& out, int* err = nullptr);

}  // namespace calvora
