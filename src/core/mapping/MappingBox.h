#pragma once
// The mapping box: the pots wired to the ECU and the mapping vectors whose input can be taken
// from a pot. A vector is connected to a pot when its source value equals the pot's input
// address; a pot drives at most one vector (the last of several in configuration order). The
// setup is read from a device, edited here, and written back with only the mode bits of each
// mode cell changed.
//
// A vector's mode is kept as the bits of its mode field as the cell holds them: the values the
// configuration gives its mode lines and its default mode value; the field is the bits those
// values use.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace calvora {

class CORVConfiguration;
class CORVData_MappingControl;
class CORVData_Vector;
class CORVVirtualECU;

// The pots a dialog shows: at most six.
inline constexpr std::size_t kMappingBoxRows = 6;

// Results of reading, writing and routing.
enum class MappingBoxResult {
    Done = 0,
    NoDevice = 1,        // no such device
    TransferFailed = 3,  // the device transfer failed (reported by the transfer layer)
    FeatureDisabled = 4, // the user profile locks the transfer ("Feature Disabled" shown)
    NoKnob = 5,          // the configuration has no "RT_PCMAPPINGKNOB" (routing)
    NoVector = 6,        // no mapping vector trims that map (routing)
};

// Where a vector's mode lies inside its mode cell.
struct ModeField {
    unsigned shift = 0;      // the field's lowest bit
    std::uint64_t mask = 0;  // the field's bits in place; 0: no bit of the cell is a mode bit
};
bool HasModes(const CORVData_Vector& vector);
ModeField ModeFieldOf(const CORVData_Vector& vector);
// Two vectors share a mode when their mode cells are one cell and their fields are the same bits.
bool SharesMode(const CORVData_Vector& a, const CORVData_Vector& b);

// The source value that connects the vector to the pot: the pot address's low byte for a
// one-byte source cell, its two low bytes for a two-byte one.
std::uint64_t PotSourceValue(const CORVData_MappingControl& pot, const CORVData_Vector& vector);

void RecomputeConnections(CORVConfiguration& cfg);
// The choices of a pot's control list after "< DISCONNECTED >": every vector, in configuration
// order, that no other pot drives.
std::vector<CORVData_Vector*> ControlChoices(const CORVConfiguration& cfg,
                                             const CORVData_MappingControl& pot);
// The position of the vector's current mode in its mode list, or -1.
int CurrentModeIndex(const CORVData_Vector& vector);

// Choosing a control for a pot (null: "< DISCONNECTED >"): the vector the pot drove returns to
// its defaults, the chosen one takes the pot's address and its default mode.
void ConnectPot(CORVConfiguration& cfg, CORVData_MappingControl& pot, CORVData_Vector* vector);
// The other vectors whose mode would change with this one's.
std::vector<CORVData_Vector*> VectorsSharingMode(const CORVConfiguration& cfg,
                                                 const CORVData_Vector& vector);
// Sets the mode at this list position on the vector and every vector sharing its mode cell.
void SetMode(CORVConfiguration& cfg, CORVData_Vector& vector, int modeIndex);
void DisconnectAll(CORVConfiguration& cfg);
// Disconnect all, then each pot with a default vector connects it.
void DefaultSetup(CORVConfiguration& cfg);
// The copy the dialog's Cancel returns to.
void SaveSetup(CORVConfiguration& cfg);
void RestoreSetup(CORVConfiguration& cfg);

// One line per pot: "Pot [name]: " and the connected vector's name (", " and the mode's name
// when it has modes), or "<DISCONNECTED>".
std::string PotSummaryText(const CORVConfiguration& cfg);

// Reads every vector's source cell (and mode cell) from the device, then the connections.
MappingBoxResult ReadMappingBoxSetup(CORVVirtualECU& ecu, std::string_view device);
// Writes the source cells and the mode bits of the mode cells (the cells' other bits as the
// device holds them).
MappingBoxResult WriteMappingBoxSetup(CORVVirtualECU& ecu, std::string_view device);
// Knob LiveMap: reads the setup from the ECU, routes the vector that trims the map to the
// virtual knob (the address of "RT_PCMAPPINGKNOB") in its default mode, returns every other
// vector to its defaults, and writes the setup to the ECU.
MappingBoxResult RouteVectorToKnob(CORVVirtualECU& ecu, std::string_view device,
                                   std::string_view mapName);

}  // namespace calvora
