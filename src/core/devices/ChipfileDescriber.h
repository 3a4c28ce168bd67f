#pragma once
// How the file dialogs describe a selected file in their information pane: each kind of file
// that has something to say implements this.

#include <string>

namespace calvora {

class CFileDescriber {
  public:
    virtual ~CFileDescriber() = default;

    // Short type name of the files described ("ECC" for chipfiles).
    virtual std::string GetFileType() const = 0;
    // The description text of the file at path; empty when there is none.
    virtual std::string ReadDescription(const std::string& /*path*/) const { return {}; }
};

}  // namespace calvora
