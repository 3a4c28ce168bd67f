#pragma once
// The configuration object: everything one configuration file says about an ECU software issue,
// plus the communication settings the application hands it.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/FileTokeniser.h"
#include "config/Parameter.h"
#include "config/Scales.h"
#include "config/Sections.h"
#include "devices/BufferPool.h"
#include "devices/ParameterGroup.h"

namespace calvora {

class Prompts;
class CORVData_Device;
class CGroupRealtime;

// Whoever wants to hear about device events the engine cannot handle itself (the application).
class DeviceEvents {
public:
    virtual ~DeviceEvents() = default;
    // A realtime loop ended with an error (worker thread).
    virtual void OnRealtimeError(CORVData_Device& device, std::uint32_t result) = 0;
    // The connection to an ECU was lost: the device search should start.
    virtual void OnConnectionLost(CORVData_Device& device) = 0;
};

// A user of realtime values: told of each new tick of a device (worker thread) and then asked to
// finish its update once every user has taken the values of that tick.
class RealtimeConsumer {
public:
    virtual ~RealtimeConsumer() = default;
    virtual void TakeRealtime(CORVData_Device& device, std::uint32_t tick) = 0;
    virtual void FinishRealtime(CORVData_Device& device, std::uint32_t tick) = 0;
};

// Name indexes look up by string_view without building a temporary string.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <typename T>
using NameIndex = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;

// The PROPERTIES section.
struct ConfigProperties {
    std::uint64_t chipStart = 0;
    std::uint64_t chipLength = 0;
    std::uint64_t chipCommentStart = 0;
    std::uint64_t chipCommentLength = 0;
    std::uint16_t chipIdPage = 0;
    std::uint64_t chipIdAddress = 0;
    std::uint16_t chipIdLength = 0;
    bool ecuLogging = false;
    std::uint16_t logStartPage = 0;
    std::uint16_t logConditionOffset = 0;
    std::uint16_t logInfoOffset = 0;
    std::uint16_t logParameterOffset = 0;
    std::uint16_t logDataOffset = 0;
    std::uint16_t logMemorySize = 0;
    std::uint16_t logEcuPage = 0;
    std::uint16_t keyPage = 0;
    std::uint16_t keyAddress = 0;
    bool pinLocationGiven = false;
    std::uint64_t reservedFieldStart = 0;
    std::uint64_t reservedFieldLength = 0;
    std::vector<std::string> reservedFieldFormat;
    bool reservedFieldGiven = false;
    std::uint16_t accessFieldPage = 0;
    std::uint64_t accessFieldAddress = 0;
    bool accessFieldGiven = false;
    bool enableProductionChip = false;
    std::uint16_t productionChipSegment = 0;
    std::uint32_t productionChipAddress = 0;
    std::uint32_t productionKeyOffset = 0;
    std::uint8_t productionKeyValue = 0;
    bool productionKeyGiven = false;
};

// Communication settings held beside the configuration (set by the application).
struct CommsSettings {
    std::uint16_t timeOuts = 50;
    std::uint16_t packetSize = 4096;
    std::uint32_t mapBaudRate = 19200;
    std::uint32_t realtimeBaudRate = 0;
    std::string unlockCode;
};

// Where engine speed lives, for quick reads: page × 256 + low byte of the address, and width.
struct EngineSpeedLocator {
    std::uint16_t location = 0;
    std::uint8_t bytes = 0;
};

class CORVVirtualECU {
public:
    explicit CORVVirtualECU(Prompts* prompts = nullptr);
    ~CORVVirtualECU();
    CORVVirtualECU(const CORVVirtualECU&) = delete;
    CORVVirtualECU& operator=(const CORVVirtualECU&) = delete;

    // Loads an EC2 file into this (empty) object. False when the file gives no tokens.
    bool LoadConfiguration(const std::string& path, const std::string& language);
    // The same from bytes already in memory; path is only remembered.
    bool LoadConfigurationText(std::string_view bytes, const std::string& path,
                               const std::string& language);
    // Loads an older ECF file and its ".inf" companion into this (empty) object.
    bool LoadLegacyConfiguration(const std::string& path, const std::string& language);

    // Lookups: list order, first match wins, names byte for byte.
    CORVData_Parameter* FindParameter(std::string_view name) const;
    CORVData_Prototype* FindPrototype(std::string_view name) const;
    CORVData_Prototype* FindPrototype(std::string_view group, std::string_view title) const;
    CORVData_Parameter* FindParameter(std::string_view group, std::string_view title) const;
    CORVData_Parameter* FindParameterByTitle(std::string_view title, std::uint16_t minDims,
                                             std::uint16_t maxDims) const;
    CORVData_Parameter* FindScalarAtAddress(std::uint64_t address) const;
    CORVData_ScaleInfo* FindNumericScale(std::string_view name) const;
    CORVData_StringStateInfo* FindStringScale(std::string_view name) const;
    bool IsHidden(std::string_view name) const;
    // The first collection holding the parameter of the prototype with this group and title,
    // and the member's position in it.
    CORVData_Collection* FindCollectionFor(std::string_view group, std::string_view title,
                                           std::size_t* position = nullptr) const;
    CORVData_Collection* FindCollection(std::string_view name) const;
    CORVData_SetupPrototype* FindSetupPrototype(std::string_view group,
                                                std::string_view title) const;
    CORVData_Setup* FindSetup(std::string_view name) const;
    CORVData_Setup* FindSetup(std::string_view group, std::string_view title) const;
    CORVData_Switch* FindAlarm(std::string_view baseName) const;
    CORVData_Switch* FindAlarm(std::string_view group, std::string_view title) const;
    CORVData_Vector* FindVector(std::string_view name) const;

    // List building, used by the readers. Appending keeps the name indexes current.
    CORVData_Parameter* AppendParameter(std::unique_ptr<CORVData_Parameter> p);
    CORVData_Prototype* AppendPrototype(std::unique_ptr<CORVData_Prototype> p);
    CORVData_ScaleInfo* AppendNumericScale(std::unique_ptr<CORVData_ScaleInfo> s);
    CORVData_StringStateInfo* AppendStringScale(std::unique_ptr<CORVData_StringStateInfo> s);
    // Removes a parameter and points every reference to it at the replacement (may be null).
    void RemoveParameter(CORVData_Parameter* p, CORVData_Parameter* replacement);
    void AddError(std::string line);  // appends "ERROR: ..." lines as given

    // Configuration lists (owned).
    std::vector<std::unique_ptr<CORVData_Parameter>> parameters;
    std::vector<std::unique_ptr<CORVData_Prototype>> prototypes;
    std::vector<std::unique_ptr<CORVData_Prototype>> informationEntries;
    std::vector<std::unique_ptr<CORVData_ScaleInfo>> numericScales;
    std::vector<std::unique_ptr<CORVData_StringStateInfo>> stringScales;
    std::vector<std::unique_ptr<CORVData_Collection>> collections;
    std::vector<std::unique_ptr<CORVData_Switch>> alarms;
    std::vector<std::unique_ptr<CORVData_SpecialFunction>> specialFunctions;
    std::vector<std::unique_ptr<CORVData_Vector>> mappingVectors;
    std::vector<std::unique_ptr<CORVData_MappingControl>> mappingControls;
    std::vector<std::unique_ptr<CORVData_SetupPrototype>> setupPrototypes;
    std::vector<std::unique_ptr<CORVData_Setup>> setups;
    std::vector<std::unique_ptr<CORVData_ProcessFunction>> mapPrograms;
    std::vector<std::unique_ptr<CORVData_Trigger>> triggers;
    std::vector<std::unique_ptr<CORVData_IncrementalDefault>> incrementalDefaults;  // by version
    std::vector<std::unique_ptr<CORVData_SpecialInterfacePrototype>> specialInterfaces;
    std::vector<std::unique_ptr<CORVData_Matrix>> matrices;

    std::string path;
    std::string errors;  // the accumulated "ERROR: " lines
    ConfigProperties properties;
    CommsSettings comms;
    EngineSpeedLocator engineSpeed;

    Prompts* prompts() const { return m_prompts; }

    // Devices. The list is the only owner of a device; display names are unique.
    std::vector<std::unique_ptr<CORVData_Device>> devices;
    DeviceEvents* deviceEvents = nullptr;
    CORVData_Device* FindDevice(std::string_view name) const;
    CORVData_Device* AddDevice(std::unique_ptr<CORVData_Device> device);
    std::unique_ptr<CORVData_Device> DetachDevice(CORVData_Device* device,
                                                  CORVVirtualECU* newOwner);
    void RemoveAllDevices();
    // 0 done, 1 no such device, else the device's result.
    int ReadIdentifier(std::string_view name);
    // 10 when there is no such device, else the device's answer.
    int QueryDevice(std::string_view name, std::string& text);
    // 0 added, 1 the name exists. Connection happens in discovery.
    int AddUsbDevice(const std::string& name, const std::string& devicePath,
                     std::uint16_t usbIndex);
    int AddCanDevice(const std::string& name, const std::string& connectionString,
                     std::uint16_t canNode);
    // 0 added, 1 the name exists, 2 the server could not be attached, 3 it could not connect.
    int AddModemDevice(const std::string& name, const std::string& port, int baudCode,
                       const std::string& phoneNumber, std::uint16_t a, std::uint16_t b);
    // 0 added, 1 the name exists or the file is open already, 2 the file could not be opened.
    int OpenChipfileDevice(const std::string& name, const std::string& path);
    // Calibration image limits as (segment, address) pairs.
    std::uint64_t ImageStart() const { return properties.chipStart; }
    std::uint64_t ImageEnd() const { return properties.chipStart + properties.chipLength - 1; }

    // Whole-image and record transfers on a device. The feature check answers whether the
    // current user profile allows a feature set (and shows the refusal itself when it does not);
    // without one every feature is allowed.
    std::function<bool(std::string_view featureSet)> featureCheck;
    // Runs the records activated on a device: flags low byte 1 realtime, 2 record mode two,
    // 4 transfer (high byte 2 or 8 send, 4 load). 0 done, 1 no such device, 2 the device
    // failed, 3 the device answered 200, 4 the feature set is disabled.
    int RunDeviceTransfer(std::string_view name, std::uint16_t flags);
    // What precedes every transfer on a device: the serial load/send speed and the unlock key
    // (the configured unlock code, or characters 2-4 of the identifier).
    void PrepareDeviceForTransfer(CORVData_Device& device) const;
    // Whole-image transfers: one record of element size 1 over the calibration image (Chip
    // Start, Chip Length), guarded by the feature set of reading or writing the device. Results
    // of ImageResult (app/ImageTransfer.h): 0 done (a device answer of 200 too, on loading),
    // 1 no such device, 2 the device refused the record, 3 the transfer failed (deviceCode, when
    // given, receives the device's own result), 4 the feature set is disabled, 5 the buffer is
    // not the size of the image (sending) or the configuration has no image. Loading resizes
    // the buffer to the image.
    int LoadDeviceImage(std::string_view name, std::vector<std::uint8_t>& buffer,
                        int* deviceCode = nullptr);
    int SendDeviceImage(std::string_view name, const std::vector<std::uint8_t>& buffer,
                        int* deviceCode = nullptr);
    bool FeatureAllowed(std::string_view featureSet) const {
        return !featureCheck || featureCheck(featureSet);
    }

    // Realtime distribution (worker thread): every consumer takes the tick, then finishes it.
    void AddRealtimeConsumer(RealtimeConsumer* consumer);
    void RemoveRealtimeConsumer(RealtimeConsumer* consumer);
    void DistributeRealtime(CORVData_Device& device, std::uint32_t tick);

    // The shared buffer pool and the parameter groups (user-interface thread). The pool is
    // declared first so that it outlives the groups.
    CBufferPool bufferPool{*this};
    std::vector<std::unique_ptr<CORVData_ParameterGroup>> parameterGroups;
    // A new empty group, appended to the list and joined to realtime distribution.
    CORVData_ParameterGroup* CreateParameterGroup();
    // The group's result, or -1 when the group is not in the list.
    int AddToGroupByTitle(CORVData_ParameterGroup* group, std::string_view device,
                          std::string_view groupText, std::string_view title,
                          std::uint64_t address, std::uint8_t priority, bool noAlarm,
                          bool isPrivate);
    int AddToGroupByName(CORVData_ParameterGroup* group, std::string_view device,
                         std::string_view name, std::uint8_t priority, bool noAlarm,
                         bool isPrivate);
    // 0, or 1 when the group is not in the list.
    int BindGroup(CORVData_ParameterGroup* group, IORVParameterInterface* parameters,
                  IORVGroupFrame* frame, IORVGroupDisplay* display,
                  std::shared_ptr<UpdatePoster> poster = nullptr);
    int UnbindGroup(CORVData_ParameterGroup* group);
    int DeleteParameterGroup(CORVData_ParameterGroup* group);
    int MoveGroupToDevice(CORVData_ParameterGroup* group, std::string_view oldDevice,
                          std::string_view newDevice);
    // 0, or 1 when the group is not in the list. A transfer send to an ECU begins (activation)
    // and completes (deactivation) the modification stamp of the reserved field.
    int ActivateGroup(CORVData_ParameterGroup* group, std::string_view device,
                      std::uint16_t flags);
    int ActivateGroupExceptIndexMaps(CORVData_ParameterGroup* group, std::string_view device,
                                     std::uint16_t flags);
    int ActivateGroups(std::string_view device, std::uint16_t flags);
    int DeactivateGroup(CORVData_ParameterGroup* group, std::string_view device,
                        std::uint16_t flags);
    int DeactivateGroupExceptMarked(CORVData_ParameterGroup* group, std::string_view device,
                                    std::uint16_t flags);
    int DeactivateGroups(std::string_view device, std::uint16_t flags);
    // Deletes every group (deactivating, unbinding and releasing); call before the devices go.
    void DeleteAllParameterGroups();
    bool HasGroup(const CORVData_ParameterGroup* group) const;
    // Shared buffers (see CBufferPool).
    CSharedBuffer* CreateSharedBuffer(const CORVData_Parameter& parameter,
                                      std::string_view device, bool share);
    CSharedBuffer* CreateBufferAt(std::uint16_t page, std::uint16_t location,
                                  std::uint64_t address, std::uint16_t addressWidth,
                                  std::uint64_t numberOfCells, std::uint16_t bytesPerCell,
                                  std::string_view device, bool isSigned, bool withMarks,
                                  bool share);
    int ReleaseBuffer(CSharedBuffer* buffer);
    void MoveBuffer(CSharedBuffer* buffer, CORVData_Device* newDevice);
    int ActivateBuffer(CSharedBuffer* buffer, std::uint64_t first, std::uint64_t last, bool send,
                       std::uint8_t priority, std::uint8_t mode);
    int DeactivateBuffer(CSharedBuffer* buffer, std::uint8_t priority);

    // Section readers; each gets the tokens between its opening and closing tags.
    void ReadProperties(TokenSpan tokens);
    void ReadPrototypes(TokenSpan tokens, const std::string& language);
    void ReadNumericScales(TokenSpan tokens);
    void ReadStringScales(TokenSpan tokens, const std::string& language);
    void ReadDefinitions(TokenSpan tokens);
    void ReadVariants(TokenSpan tokens, const std::string& language);
    void ReadCollections(TokenSpan tokens);
    void ReadAlarms(TokenSpan tokens);
    void ReadSpecialFunctions(TokenSpan tokens);
    void ReadMappingVectors(TokenSpan tokens, const std::string& language);
    void ReadMappingControls(TokenSpan tokens, const std::string& language);
    void ReadSetupPrototypes(TokenSpan tokens, const std::string& language);
    void ReadSetups(TokenSpan tokens);
    void ReadMapPrograms(TokenSpan tokens, const std::string& language);
    void ReadTriggers(TokenSpan tokens);
    void ReadIncrementalDefaults(TokenSpan tokens);
    void ReadSpecialInterfaces(TokenSpan tokens, const std::string& language);
    void ReadMatrices(TokenSpan tokens);

    // Shows collected errors once and clears them.
    void ShowErrors();
    void LocateEngineSpeed();

private:
    // The groups' realtime consumer, made with the first group.
    std::shared_ptr<CGroupRealtime> m_groupRealtime;
    mutable std::mutex m_consumersMutex;  // guards m_consumers
    std::vector<RealtimeConsumer*> m_consumers;

    bool LoadTokens(CORVFileTokeniser& tokeniser, const std::string& path,
                    const std::string& language);
    void RebuildParameterIndex();

    Prompts* m_prompts;
    NameIndex<CORVData_Parameter*> m_parameterByName;
    // Every prototype of a name, in list order (the first answers lookups by name).
    NameIndex<std::vector<CORVData_Prototype*>> m_prototypesByName;
    // Built on first use: few callers look prototypes up by group and title.
    mutable NameIndex<CORVData_Prototype*> m_prototypeByGroupTitle;
    mutable std::size_t m_groupTitleIndexed = 0;  // prototypes indexed so far
    NameIndex<CORVData_ScaleInfo*> m_numericByName;
    NameIndex<CORVData_StringStateInfo*> m_stringByName;

};

// Finds a section: the span of tokens from the first token after the (last) opening tag before
// the first closing tag, up to that closing tag. False when either is missing.
bool FindSection(TokenSpan tokens, std::string_view name, std::string_view endName,
                 TokenSpan& section);
// The same over a precomputed list of the positions of every Tag token, so that finding many
// sections does not walk every token again.
bool FindSection(TokenSpan tokens, const std::vector<std::size_t>& tagPositions,
                 std::string_view name, std::string_view endName, TokenSpan& section);

// The caption and fixed text of the configuration error report.
inline constexpr const char* kConfigErrorsCaption = "Configuration Errors";
inline constexpr const char* kConfigErrorsLead =
    "Errors found in the configuration file. This may mean that the configuration file has been "
    "altered incorrectly or is corrupted. Please contact ORV for a replacement configuration file.";

}  // namespace calvora
