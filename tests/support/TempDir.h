#pragma once
// A fresh folder under the system temporary folder, removed with everything in it afterwards.

#include <string>
#include <string_view>

namespace calvora::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(std::string_view name) const { return m_path + "/" + std::string(name); }
    // Writes bytes to a file in the folder and returns its path.
    std::string write(std::string_view name, std::string_view bytes) const;
    std::string read(std::string_view name) const;

  private:
    std::string m_path;
};

}  // namespace calvora::test
