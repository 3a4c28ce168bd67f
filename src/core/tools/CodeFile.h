#pragma once
// ECU code files (".h86", ".s86": Intel HEX text) as the code download sees them before anything
// reaches the ECU: the whole file is read and every record checked, so that a bad file is refused
// while the ECU still holds its old program. Also the production code file, which is the code
// file with a production chipfile's data appended as further records.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace calvora {

struct ConfigProperties;

// Results of the file checks: the code download's own result codes.
namespace CodeFileResult {
inline constexpr int Valid = 1;
inline constexpr int CannotOpen = 3;
inline constexpr int NoRecords = 4;  // no record other than the end record
inline constexpr int Invalid = 5;    // a line that is not a good record
}  // namespace CodeFileResult

// Checks the text of a code file: every line (CR LF or LF ended) must be a record with a good
// checksum; a data record must not run past the end of its 64 KB segment; address records
// (types 02 and 04) must carry two bytes. Valid, NoRecords or Invalid.
int CheckCodeText(std::string_view text);
// The same for a file; CannotOpen when it cannot be read.
int CheckCodeFile(const std::string& path);

// One Intel HEX record with upper-case digits and its checksum, without a line end.
std::string HexRecordText(std::uint8_t type, std::uint16_t address,
                          const std::uint8_t* data, std::size_t count);

// Where the production data goes in the code.
struct ProductionPlacement {
    std::uint8_t segment = 0;     // one hexadecimal digit: data lands at segment × 0x10000
    std::uint32_t start = 0;      // 16-bit address of the first data byte
    std::uint32_t length = 0;     // data bytes taken from the start of the chipfile
    bool patch = false;           // replace one byte of the data
    std::uint32_t patchIndex = 0;
    std::uint8_t patchValue = 0;
};

// The placement a configuration gives: its production chip segment (low digit), address, the
// calibration image's length as the data length, and the production key byte as the patch.
ProductionPlacement ProductionPlacementOf(const ConfigProperties& properties);

// The production code text: every code line but the end record, each ended by LF; an extended
// segment address record; the chipfile's data in 16-byte records from the start address; the
// end record. False (out untouched) when the chipfile is shorter than the data, the data would
// run past address 0xFFFF, or the length is 0.
bool ProductionCodeText(std::string_view code, const std::vector<std::uint8_t>& chipfile,
                        const ProductionPlacement& placement, std::string& out);

// A folder of its own under the system's temporary folder, made with mkdtemp (owner only) and
// removed with what was written into it when the object goes.
class PrivateTempFolder {
  public:
    PrivateTempFolder() = default;
    ~PrivateTempFolder();
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

    // Makes the folder (once). False when it cannot be made.
    bool Create();
    const std::string& Path() const { return m_path; }
    // Writes a new file name in the folder: created exclusively (never an existing file or a
    // link), owner only, synced. The full path, or empty on failure.
    std::string WriteNewFile(const std::string& name, std::string_view bytes);

  private:
    std::string m_path;
    std::vector<std::string> m_files;
};

// Builds the production code file in folder ("production.h86") from the code file and the
// production chipfile, then checks it as a code file. The path, or empty on any failure.
std::string BuildProductionCodeFile(const std::string& codePath, const std::string& chipfilePath,
                                    const ProductionPlacement& placement,
                                    PrivateTempFolder& folder);

}  // namespace calvora
