/*
 * Tests parameter groups of a virtual ECU: adding members by title, name or prototype; binding
 * them to a consumer that is told about each member and handed its data buffer; activating and
 * deactivating device records; moving groups between devices; and delivering realtime updates.
 * FakeDevice keeps the records groups create, logs each record call into the fixture's Log and, in
 * Stream, writes values under each record's lock before calling distribution. Consumer logs every
 * interface call into a Log too, so a test can compare exact call sequences. Queue holds posted
 * work until the test runs it, which shows coalescing and late delivery. The Groups fixture builds
 * the ECU configuration and two devices before each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <thread>

#include "devices/VirtualECU.h"
#include "devices/Device.h"
#include "devices/ParameterGroup.h"

using namespace calvora;

namespace {

using Log = std::vector<std::string>;

// A device that keeps its records, logs record operations and plays the comms services' part
// in realtime: values are written under the record's lock, then its tick, then distributed.
class FakeDevice : public CORVData_Device {
  public:
    // One record a group created on this device. The binding is stored at creation, mode is the
    // last activation's mode (0 after a release) and uses is activations minus releases, which
    // DeleteRecord checks.
    struct Record {
        CommsRecordBinding binding;
        int mode = 0;
        int uses = 0;
    };

    // The display name is the device name the tests pass to AddByName, such as "ECU A", and it
    // prefixes every log line. A null log makes the device silent.
    FakeDevice(std::string name, Log* log) : m_log(log) {
        displayName = std::move(name);
        isEcu = true;
    }
    // Only the binding is assigned, so a key that already exists keeps its mode and use count. The
    // call always reports success.
    int CreateRecord(std::uint32_t key, const CommsRecordBinding& b) override {
        note("create");
        records[key].binding = b;
        return 0;
    }
    int ActivateRecord(std::uint32_t key, std::uint32_t first, std::uint32_t last, int direction,
                       std::uint8_t priority, std::uint8_t mode) override {
        // The format is what the tests compare against. For example, sending the 16-cell fuel map
        // at priority 9 logs "ECU A activate 0-15 dir 1 prio 9 mode 4".
        note("activate " + std::to_string(first) + "-" + std::to_string(last) + " dir " +
             std::to_string(direction) + " prio " + std::to_string(priority) + " mode " +
             std::to_string(mode));
        // at() throws std::out_of_range for a key that CreateRecord never saw.
        Record& r = records.at(key);
        // The stored mode decides whether Stream treats the record as realtime.
        r.mode = mode;
        ++r.uses;
        return 0;
    }
    // Mode 0 takes the record out of Stream's realtime passes. The second argument is ignored.
    int ReleaseRecord(std::uint32_t key, std::uint8_t) override {
        note("release");
        Record& r = records.at(key);
        r.mode = 0;
        --r.uses;
        return 0;
    }
    int DeleteRecord(std::uint32_t key) override {
        // The log entry is written before the checks, so a refused delete is still logged.
        // BindDescribesEachMemberInOrder relies on this when it counts the delete lines.
        note("delete");
        auto it = records.find(key);
        // Returns 1 for a key that was never created or is already gone.
        if (it == records.end()) return 1;
        if (it->second.uses > 0) return 2;  // still in use: the device keeps it
        records.erase(it);
        return 0;
    }
    // One realtime pass: each realtime record gets its value (when one is set) and the tick.
    void Stream(std::uint32_t tick) {
        // Records whose value is unset still get the tick. Distribution runs once per pass, after
        // every realtime record holds its data and tick.
        for (auto& [key, r] : records) {
            // Released records have mode 0 and are skipped, so a deactivated group sees no new
            // data.
            if (r.mode != RecordMode::Realtime) continue;
            auto v = values.find(key);
            if (v != values.end()) {
                // This is the same mutex Consumer::Refresh takes when it copies the buffer, so a
                // reader never sees a value half written.
                std::lock_guard lock(*r.binding.lock);
                // Copies at most the buffer's size. A 2-byte value fills the 2-byte speed buffer,
                // a longer value is cut off and a shorter one leaves the remaining bytes as they
                // were.
                std::copy_n(v->second.begin(), std::min(v->second.size(), r.binding.data->size()),
                            r.binding.data->begin());
            }
            // The tick is stored after the data, so the new tick always comes with the new value.
            r.binding.tick->store(tick);
        }
        // Hands the whole pass to the owning ECU with the same tick the records just got. Groups
        // compare this tick with their buffers' ticks.
        owner->DistributeRealtime(*this, tick);
    }
    // Counts records with at least one outstanding activation. After every group is deactivated
    // and deleted, the tests expect 0.
    int Active() const {
        int n = 0;
        for (const auto& [key, r] : records) n += r.uses > 0;
        return n;
    }

    // Keyed by the buffer key (see KeyOf). Nothing guards this map, so records must exist before
    // another thread calls Stream.
    std::map<std::uint32_t, Record> records;
    // The bytes Stream copies for each key. Keys without an entry only get ticks.
    std::map<std::uint32_t, std::vector<std::uint8_t>> values;

  private:
    void note(const std::string& s) {
        if (m_log) m_log->push_back(displayName + " " + s);
    }
    Log* m_log;
};

// The consumer side: parameter interface, frame and display, all logging to one list.
class Consumer : public IORVParameterInterface, public IORVGroupFrame, public IORVGroupDisplay {
  public:
    // The log must not be null: the frame methods and note write to it without a check.
    explicit Consumer(Log* log) : m_log(log) {}

    void SetData(std::uint32_t i, std::vector<std::uint8_t>* data, std::vector<std::uint8_t>*,
                 std::atomic<std::uint32_t>* tick, std::uint32_t*, const std::string* device,
                 std::mutex* lock) override {
        // The device name is read only when data is non-null. A null data pointer is logged as
        // "null" and means the member was unbound.
        note("SetData", i, data ? *device : "null");
        // Keeps the member's buffer, lock and tick so Refresh can copy it. Null data removes the
        // entry, so Refresh stops reading a buffer that is no longer handed out.
        if (data)
            buffers[i] = {data, lock, tick};
        else
            buffers.erase(i);
    }
    void SetIdentity(std::uint32_t i, const std::string& g, const std::string& t,
                     const std::string&, const std::string&, std::uint32_t, bool, bool) override {
        // Logged as group/title, for example "Engine/Speed". When the member is undescribed both
        // strings are empty and the entry reads "P.SetIdentity 0 /".
        note("SetIdentity", i, g + "/" + t);
    }
    void SetLocation(std::uint32_t i, std::uint16_t, std::uint16_t,
                     std::uint64_t address) override {
        // The address is logged in decimal: 0x1000 appears as 4096, 0x8000 as 32768 and 0x1010 as
        // 4112.
        note("SetLocation", i, std::to_string(address));
    }
    void SetLayout(std::uint32_t i, std::uint64_t cells, std::uint16_t, std::uint16_t, bool, bool,
                   std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t) override {
        // Logs the cell count: 1 for a scalar, 16 for the fuel map and 0 when undescribed.
        note("SetLayout", i, std::to_string(cells));
    }
    void SetPrescale(std::uint32_t i, bool, std::uint32_t, std::uint32_t) override {
        note("SetPrescale", i);
    }
    void SetUnits(std::uint32_t i, const std::string& u, std::uint16_t) override {
        note("SetUnits", i, u);
    }
    void SetScaleRange(std::uint32_t i, float, float, float, float) override {
        note("SetScaleRange", i);
    }
    void SetDisplayRange(std::uint32_t i, float, float, float, float) override {
        note("SetDisplayRange", i);
    }
    void SetStates(std::uint32_t i, std::uint16_t n, const std::vector<std::string>& texts,
                   const std::vector<std::uint64_t>&, const std::vector<std::uint64_t>&) override {
        // Logs the state count plus the first text if there is one. The two-state scale gives "2
        // Off", and an empty presentation gives "0".
        note("SetStates", i, std::to_string(n) + (texts.empty() ? "" : " " + texts.front()));
    }
    void SetStateColours(std::uint32_t i, bool, const std::vector<std::uint32_t>&) override {
        note("SetStateColours", i);
    }
    void SetTrim(std::uint32_t i, float, float, const std::string&, const std::string&,
                 const std::string&, const std::string&) override {
        note("SetTrim", i);
    }
    void SetDimensions(std::uint32_t i, std::uint16_t n) override {
        note("SetDimensions", i, std::to_string(n));
    }
    void SetAxis(std::uint32_t i, std::uint16_t a, const std::string&, const std::string& t,
                 const std::string&) override {
        // An empty title still leaves the trailing space, so undescribing axis 0 logs "P.SetAxis 2
        // 0 ". DeleteParameterGroup's check counts exactly that entry.
        note("SetAxis", i, std::to_string(a) + " " + t);
    }
    void SetAxisUnits(std::uint32_t i, std::uint16_t a, const std::string& u,
                      std::uint16_t) override {
        note("SetAxisUnits", i, std::to_string(a) + " " + u);
    }
    void SetAxisScaleRange(std::uint32_t i, std::uint16_t a, float, float, float, float) override {
        note("SetAxisScaleRange", i, std::to_string(a));
    }
    void SetAxisDisplayRange(std::uint32_t i, std::uint16_t a, float, float, float,
                             float) override {
        note("SetAxisDisplayRange", i, std::to_string(a));
    }
    // Frame calls carry no member index. An empty text logs a trailing space, as in "F.Text3 ".
    void SetFrameGroup(const std::string& g) override { m_log->push_back("F.Group " + g); }
    void SetFrameTitle(const std::string& t) override { m_log->push_back("F.Title " + t); }
    void SetFrameText3(const std::string& t) override { m_log->push_back("F.Text3 " + t); }
    void SetFrameUnits(const std::string& u) override { m_log->push_back("F.Units " + u); }
    // Refresh is both the frame's and the display's; the display reads its cells under the lock.
    void Refresh(int how) override {
        // Unlike the other calls, Refresh is logged with its argument alone.
        m_log->push_back("Refresh " + std::to_string(how));
        // Atomic because deliveries without a poster happen on the thread that streams, while the
        // test thread polls this count.
        refreshes.fetch_add(1);
        for (auto& [i, b] : buffers) {
            // Takes each member's lock while copying, so the snapshot is never torn by a
            // concurrent Stream.
            std::lock_guard lock(*b.lock);
            lastSeen[i] = *b.data;
        }
    }

    // Pointers received through SetData. The consumer does not own them, and they are used only
    // until SetData with null data removes the entry.
    struct Bound {
        std::vector<std::uint8_t>* data;
        std::mutex* lock;
        std::atomic<std::uint32_t>* tick;
    };
    // Keyed by member index.
    std::map<std::uint32_t, Bound> buffers;
    // The last snapshot of each member's data. It stays after the member's buffer is withdrawn,
    // which is why the tests can read it after streaming stops.
    std::map<std::uint32_t, std::vector<std::uint8_t>> lastSeen;
    std::atomic<int> refreshes{0};

  private:
    void note(const char* op, std::uint32_t i, const std::string& extra = "") {
        // Produces "P.<op> <index>", followed by a space and the extra text only when the extra
        // text is non-empty. For example, undescribed units log "P.SetUnits 0" with no trailing
        // space.
        m_log->push_back(std::string("P.") + op + " " + std::to_string(i) +
                         (extra.empty() ? "" : " " + extra));
    }
    Log* m_log;
};

// A consumer thread's queue: posted work waits until the test runs it.
class Queue : public UpdatePoster {
  public:
    void Post(std::function<void()> work) override {
        // Post may be called from a streaming thread, so the deque is guarded.
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
    }
    // The tests use this count to see coalescing: two ticks before a run should leave a single
    // pending item.
    std::size_t Size() {
        std::lock_guard lock(m_mutex);
        return m_work.size();
    }
    void RunAll() {
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(m_mutex);
            // Work is swapped out under the lock and run without it. Work posted while it runs,
            // from any thread, waits for the next RunAll instead of deadlocking.
            work.swap(m_work);
        }
        for (auto& w : work) w();
    }

  private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_work;
};

// A configuration with a realtime scalar, a string-scaled scalar, a transfer map with an index
// map, a dummy and an alarm with two cases.
struct Groups : ::testing::Test {
    // Builds the configuration once per test. The Param arguments are name, group, title, address,
    // cell count, bytes per cell and layout code, and each call also registers a prototype with
    // the same name.
    Groups() {
        rpm = Scale("RPM", "rpm");
        temp = Scale("TEMP", "degC");
        onOff.name = "ONOFF";
        onOff.numberOfStates = 2;
        onOff.texts = {"Off", "On"};
        onOff.masks = {1, 1};
        onOff.values = {0, 1};
        onOff.filled = {true, true};

        // One cell of 2 bytes, so the streamed 2-byte values fill it exactly.
        speed = Param("RT_SPEED", "Engine", "Speed", 0x1000, 1, 2, 0x0401);
        speed->numericScale = rpm;
        mode = Param("RT_MODE", "Engine", "Mode", 0x1002, 1, 1, 0x0401);
        mode->stringScale = &onOff;
        mode->scaleKind = 1;
        // Four cells of 1 byte. Because the fuel map lists it as an index map, the
        // ...ExceptIndexMaps calls leave it alone.
        index = Param("IDX_FUEL", "Fuel", "Fuel index", 0x8100, 4, 1, 0x0404);
        index->numberOfDimensions = 2;
        // Sixteen cells of 1 byte. They give the 16 marks and the activation range 0-15 the tests
        // expect.
        fuel = Param("MAP_FUEL", "Fuel", "Fuel map", 0x8000, 16, 1, 0x0404);
        fuel->location = 0x0100;
        fuel->isMap = true;
        fuel->numberOfDimensions = 2;
        // Two axes, but only axis 0 has a scale. Binding therefore logs units and ranges for axis
        // 0 and only the title for axis 1.
        fuel->axisGroup = {"Fuel", "Fuel"};
        fuel->axisTitle = {"Speed axis", "Fuel map"};
        fuel->axisText3 = {"", ""};
        fuel->axisScales = {rpm, nullptr};
        fuel->indexMaps = {index};
        fuel->numericScale = temp;
        dummy = Param("DUMMY", "Engine", "Dummy", 0x1004, 1, 1, 0x0401);
        // A dummy member activates without any call to the device.
        dummy->dummy = true;
        sendOnly = Param("SEND_ONLY", "Engine", "Send only", 0x1006, 1, 1, 0x0201);

        // water and waterHot share address 0x1010. waterHot is the string-scaled presentation that
        // case 0 of the alarm switches to.
        water = Param("RT_WATER", "Engine", "Water", 0x1010, 1, 1, 0x0401);
        water->numericScale = temp;
        waterHot = Param("RT_WATER_HOT", "Engine", "Water (hot)", 0x1010, 1, 1, 0x0401);
        waterHot->stringScale = &onOff;
        auto alarm = std::make_unique<CORVData_Switch>();
        alarm->baseParameter = alarm->currentParameter = water;
        // AlarmSwitchesWithItsInputOnDelivery feeds this case's input 0x01 and expects waterHot,
        // then feeds 0x00 and expects water back. The second case has no parameter.
        alarm->cases.push_back({0, 0, 0x12, 0xFF, 0x01, waterHot});
        alarm->cases.push_back({0, 0, 0x1234, 0xFF00, 0x0100, nullptr});
        EvaluateAlarm(*alarm);
        // The alarm is owned by ecu.alarms once it is moved there. This raw pointer stays valid
        // for the fixture's lifetime because only the unique_ptr moves, not the alarm.
        waterAlarm = alarm.get();
        ecu.alarms.push_back(std::move(alarm));

        // Both devices log into the fixture's log.
        a = AddDevice("ECU A");
        b = AddDevice("ECU B");
    }

    // The ECU owns the scale. The returned pointer survives later push_backs because the vector
    // moves only the unique_ptrs.
    CORVData_ScaleInfo* Scale(const char* name, const char* units) {
        auto s = std::make_unique<CORVData_ScaleInfo>();
        s->name = name;
        s->units = units;
        ecu.numericScales.push_back(std::move(s));
        return ecu.numericScales.back().get();
    }
    CORVData_Parameter* Param(const char* name, const char* group, const char* title,
                              std::uint64_t address, std::uint64_t cells, std::uint16_t bytes,
                              std::uint16_t layout) {
        auto p = std::make_unique<CORVData_Parameter>(&ecu);
        p->name = name;
        p->group = group;
        p->title = title;
        p->address = address;
        // Every test parameter uses an address width of 2.
        p->addressWidth = 2;
        p->numberOfCells = cells;
        p->bytesPerCell = bytes;
        p->layoutCode = layout;
        auto proto = std::make_unique<CORVData_Prototype>();
        proto->name = name;
        proto->group = group;
        proto->title = title;
        ecu.AppendPrototype(std::move(proto));
        return ecu.AppendParameter(std::move(p));
    }
    FakeDevice* AddDevice(const char* name) {
        // The cast is valid only if ecu.AddDevice returns the device it was given.
        return static_cast<FakeDevice*>(ecu.AddDevice(std::make_unique<FakeDevice>(name, &log)));
    }
    std::uint32_t KeyOf(const CSharedBuffer* buffer) {
        // A buffer's device record number is the key the device was given. Tests use it to index
        // FakeDevice::records and values.
        return static_cast<std::uint32_t>(buffer->blob->deviceRecord);
    }

    // Declared before ecu, so it is destroyed after ecu and the devices it holds, and any logging
    // during the ECU's teardown still has a list to write to.
    Log log;
    CORVVirtualECU ecu;
    CORVData_ScaleInfo* rpm = nullptr;
    CORVData_ScaleInfo* temp = nullptr;
    // Owned by the fixture, not the ECU. mode and waterHot point at it.
    CORVData_StringStateInfo onOff;
    CORVData_Parameter *speed, *mode, *index, *fuel, *dummy, *sendOnly, *water, *waterHot;
    CORVData_Switch* waterAlarm = nullptr;
    FakeDevice* a = nullptr;
    FakeDevice* b = nullptr;
};

}  // namespace

// The return codes seen here: 0 for added, 2 for a title or prototype not found, 3 for a name not
// found, 1 for a bound group and -1 from the ECU for a group it does not list.
TEST_F(Groups, AddingMembers) {
    CORVData_ParameterGroup* g = ecu.CreateParameterGroup();
    // Adding by title keeps the caller's address (0x2000 here, not the parameter's 0x1000) and
    // priority 3.
    EXPECT_EQ(ecu.AddToGroupByTitle(g, "ECU A", "Engine", "Speed", 0x2000, 3, MemberLookup::AlarmsFirst, MemberBuffer::Shared), 0);
    EXPECT_EQ(ecu.AddToGroupByName(g, "ECU A", "MAP_FUEL", 2, MemberLookup::AlarmsFirst, MemberBuffer::Private), 0);
    // A prototype on an unknown device is still added, with an empty device name.
    EXPECT_EQ(g->AddByPrototype("nowhere", mode, 1, MemberLookup::AlarmsFirst, MemberBuffer::Shared), 0);
    EXPECT_EQ(g->AddByTitle("ECU A", "Engine", "Nothing", 0, 1, MemberLookup::AlarmsFirst, MemberBuffer::Shared), 2);
    EXPECT_EQ(g->AddByName("ECU A", "NOTHING", 1, MemberLookup::AlarmsFirst, MemberBuffer::Shared), 3);
    // A null prototype finds nothing and adds nothing, like the other failures. That is why three
    // records remain.
    EXPECT_EQ(g->AddByPrototype("ECU A", nullptr, 1, MemberLookup::ParametersOnly, MemberBuffer::Shared), 2);
    ASSERT_EQ(g->RecordCount(), 3u);

    const auto& byTitle = *g->Records()[0];
    EXPECT_EQ(byTitle.parameter, speed);
    EXPECT_EQ(byTitle.device, "ECU A");
    EXPECT_EQ(byTitle.address, 0x2000u);  // as given
    EXPECT_EQ(byTitle.name, "RT_SPEED");
    EXPECT_EQ(byTitle.priority, 3);
    // Mode 1 for the realtime scalar and 4 for the map, matching the "mode 1" and "mode 4" entries
    // in the activation logs.
    EXPECT_EQ(byTitle.recordMode, 1);
    EXPECT_TRUE(byTitle.loadDirection);
    const auto& byName = *g->Records()[1];
    EXPECT_EQ(byName.recordMode, 4);
    EXPECT_TRUE(byName.isPrivate);
    EXPECT_EQ(byName.address, 0x8000u);            // the parameter's own
    EXPECT_TRUE(g->Records()[2]->device.empty());  // no such device: the member has none

    // Comes from the first member, the speed added by title.
    GroupIdentity id;
    ASSERT_TRUE(g->GetFirstIdentity(id));
    EXPECT_EQ(id.group + "/" + id.title + "/" + id.name, "Engine/Speed/RT_SPEED");

    // Alarms are found by name and by title unless the caller says not to look.
    EXPECT_EQ(g->AddByName("ECU A", "RT_WATER", 1, MemberLookup::AlarmsFirst, MemberBuffer::Shared), 0);
    // The title lookup with the alarm's address 0x1010 finds the alarm, like the name and
    // prototype lookups around it. ParametersOnly yields the plain parameter at index 6.
    EXPECT_EQ(g->AddByTitle("ECU A", "Engine", "Water", 0x1010, 1, MemberLookup::AlarmsFirst, MemberBuffer::Shared), 0);
    EXPECT_EQ(g->AddByPrototype("ECU A", water, 1, MemberLookup::AlarmsFirst, MemberBuffer::Shared), 0);
    EXPECT_EQ(g->AddByName("ECU A", "RT_WATER", 1, MemberLookup::ParametersOnly, MemberBuffer::Shared), 0);
    EXPECT_TRUE(g->Records()[3]->isAlarm && g->Records()[4]->isAlarm && g->Records()[5]->isAlarm);
    EXPECT_EQ(g->Records()[3]->alarm, waterAlarm);
    EXPECT_FALSE(g->Records()[6]->isAlarm);
    EXPECT_EQ(g->Records()[6]->parameter, water);

    // A bound group takes no members; a group not in the list is not touched.
    g->Bind(nullptr, nullptr, nullptr);
    // Binding with null consumers is allowed and still counts as bound, so the add is refused with
    // 1 and the count stays 7.
    EXPECT_EQ(g->AddByName("ECU A", "RT_SPEED", 1, MemberLookup::AlarmsFirst, MemberBuffer::Shared), 1);
    EXPECT_EQ(g->RecordCount(), 7u);
    // Constructed directly, not through CreateParameterGroup, so the ECU does not list it. Every
    // ECU call below must refuse it and leave it empty.
    CORVData_ParameterGroup stranger(ecu);
    EXPECT_EQ(ecu.AddToGroupByName(&stranger, "ECU A", "RT_SPEED", 1, MemberLookup::AlarmsFirst, MemberBuffer::Shared), -1);
    EXPECT_EQ(ecu.AddToGroupByTitle(&stranger, "ECU A", "Engine", "Speed", 0, 1, MemberLookup::AlarmsFirst, MemberBuffer::Shared), -1);
    EXPECT_EQ(ecu.BindGroup(&stranger, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(ecu.UnbindGroup(&stranger), 1);
    EXPECT_EQ(ecu.ActivateGroup(&stranger, "ECU A", GroupFlags::Realtime), 1);
    EXPECT_EQ(ecu.DeactivateGroup(&stranger, "ECU A", GroupFlags::Realtime), 1);
    EXPECT_EQ(ecu.MoveGroupToDevice(&stranger, "ECU A", "ECU B"), 1);
    EXPECT_EQ(ecu.DeleteParameterGroup(&stranger), 1);
    EXPECT_EQ(stranger.RecordCount(), 0u);
}

// The expected order for each member: frame texts, identity, location, layout, prescale, then
// units and ranges for a numeric scale or states and colours for a string scale, then trim,
// dimensions and axes, then the device record and finally its data.
TEST_F(Groups, BindDescribesEachMemberInOrder) {
    CORVData_ParameterGroup* g = ecu.CreateParameterGroup();
    g->AddByName("ECU A", "RT_SPEED", 1, MemberLookup::AlarmsFirst, MemberBuffer::Shared);
    g->AddByName("ECU A", "RT_MODE", 1, MemberLookup::AlarmsFirst, MemberBuffer::Shared);
    g->AddByName("ECU A", "MAP_FUEL", 1, MemberLookup::AlarmsFirst, MemberBuffer::Private);
    Consumer c(&log);
    // Only the calls made by BindGroup are compared.
    log.clear();
    EXPECT_EQ(ecu.BindGroup(g, &c, &c, &c), 0);
    const Log expected = {
        // a scalar with a numeric scale
        "F.Group Engine", "F.Title Speed", "F.Text3 ", "F.Units rpm",
        "P.SetIdentity 0 Engine/Speed", "P.SetLocation 0 4096", "P.SetLayout 0 1",
        "P.SetPrescale 0", "P.SetUnits 0 rpm", "P.SetScaleRange 0", "P.SetDisplayRange 0",
        "P.SetTrim 0", "P.SetDimensions 0 0", "ECU A create", "P.SetData 0 ECU A",
        // a scalar with a string scale
        "F.Group Engine", "F.Title Mode", "F.Text3 ", "P.SetIdentity 1 Engine/Mode",
        "P.SetLocation 1 4098", "P.SetLayout 1 1", "P.SetPrescale 1", "P.SetStates 1 2 Off",
        "P.SetStateColours 1", "P.SetTrim 1", "P.SetDimensions 1 0", "ECU A create",
        "P.SetData 1 ECU A",
        // a map: every axis, with its scale where it has one
        "F.Group Fuel", "F.Title Fuel map", "F.Text3 ", "F.Units degC",
        "P.SetIdentity 2 Fuel/Fuel map", "P.SetLocation 2 32768", "P.SetLayout 2 16",
        "P.SetPrescale 2", "P.SetUnits 2 degC", "P.SetScaleRange 2", "P.SetDisplayRange 2",
        "P.SetTrim 2", "P.SetDimensions 2 2", "P.SetAxis 2 0 Speed axis", "P.SetAxisUnits 2 0 rpm",
        "P.SetAxisScaleRange 2 0", "P.SetAxisDisplayRange 2 0", "P.SetAxis 2 1 Fuel map",
        "ECU A create", "P.SetData 2 ECU A"};
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(g->IsBound());
    for (const auto& r : g->Records()) EXPECT_TRUE(r->bound);
    // One mark per cell of the 16-cell map.
    EXPECT_EQ(g->Records()[2]->mainBuffer->blob->marks.size(), 16u);

    // Unbinding undescribes with empty values (axes but the last), hands out null data and
    // releases the buffers; the private map stays bound with its buffer.
    log.clear();
    // The two shared scalars are undescribed and their records deleted. The private map keeps its
    // buffer and binding, so the pool still holds exactly one buffer.
    EXPECT_EQ(ecu.UnbindGroup(g), 0);
    const Log undescribed = {"F.Group ",
                             "F.Title ",
                             "F.Text3 ",
                             "F.Units ",
                             "P.SetIdentity 0 /",
                             "P.SetLocation 0 0",
                             "P.SetLayout 0 0",
                             "P.SetPrescale 0",
                             "P.SetUnits 0",
                             "P.SetScaleRange 0",
                             "P.SetDisplayRange 0",
                             "P.SetTrim 0",
                             "P.SetDimensions 0 0",
                             "P.SetData 0 null",
                             "ECU A delete"};
    ASSERT_GE(log.size(), undescribed.size());
    EXPECT_EQ(Log(log.begin(), log.begin() + undescribed.size()), undescribed);
    // Two deletes: one for the speed record and one for the mode record.
    EXPECT_EQ(std::count(log.begin(), log.end(), "ECU A delete"), 2);
    EXPECT_FALSE(g->IsBound());
    EXPECT_FALSE(g->Records()[0]->bound);
    EXPECT_TRUE(g->Records()[2]->bound);
    EXPECT_EQ(ecu.bufferPool.Count(), 1u);

    // Binding again leaves the still bound map as it is; deleting unbinds everything by force,
    // and a map's axes are undescribed up to the last but one.
    log.clear();
    // Binding again recreates only the shared members. The map, still bound, gets no SetData.
    ecu.BindGroup(g, &c, &c, &c);
    EXPECT_EQ(std::count(log.begin(), log.end(), "P.SetData 2 ECU A"), 0);
    log.clear();
    // Deleting unbinds everything by force, the private map included. Afterwards no buffers remain
    // and device A has no records left.
    EXPECT_EQ(ecu.DeleteParameterGroup(g), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "P.SetAxis 2 0 "), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "P.SetAxis 2 1 "), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "P.SetData 2 null"), 1);
    EXPECT_TRUE(ecu.parameterGroups.empty());
    EXPECT_EQ(ecu.bufferPool.Count(), 0u);
    EXPECT_TRUE(a->records.empty());
}

// "ECU C" is not a device: each member reaches only the frame, gets no buffer, and its activation
// fails with 5.
TEST_F(Groups, MemberWithoutDeviceIsDescribedToTheFrameOnly) {
    CORVData_ParameterGroup* g = ecu.CreateParameterGroup();
    g->AddByName("ECU C", "RT_SPEED", 1, MemberLookup::AlarmsFirst, MemberBuffer::Shared);
    g->AddByName("ECU C", "RT_WATER", 1, MemberLookup::AlarmsFirst, MemberBuffer::Shared);
    Consumer c(&log);
    log.clear();
    g->Bind(&c, &c, &c);
    EXPECT_EQ(log, (Log{"F.Group Engine", "F.Title Speed", "F.Text3 ", "F.Units rpm",
                        "F.Group Engine", "F.Title Water", "F.Text3 ", "F.Units degC"}));
    EXPECT_EQ(ecu.bufferPool.Count(), 0u);
    EXPECT_EQ(g->ActivateRecord(0, GroupFlags::Realtime), 5);
}

// Shared members on the same device and parameter get one buffer with a use count. A Private
// member always gets its own buffer, so three buffers exist: speed, the panel's fuel map and the
// window's fuel map.
TEST_F(Groups, PanelsShareBuffersAndDataWindowsKeepTheirOwn) {
    CORVData_ParameterGroup* one = ecu.CreateParameterGroup();
    CORVData_ParameterGroup* two = ecu.CreateParameterGroup();
    CORVData_ParameterGroup* window = ecu.CreateParameterGroup();
    one->AddByName("ECU A", "RT_SPEED", 1, MemberLookup::AlarmsFirst, MemberBuffer::Shared);
    one->AddByName("ECU A", "MAP_FUEL", 1, MemberLookup::AlarmsFirst, MemberBuffer::Shared);
    two->AddByName("ECU A", "RT_SPEED", 1, MemberLookup::AlarmsFirst, MemberBuffer::Shared);
    window->AddByName("ECU A", "MAP_FUEL", 1, MemberLookup::AlarmsFirst, MemberBuffer::Private);
    for (auto* g : {one, two, window}) g->Bind(nullptr, nullptr, nullptr);
    CSharedBuffer* shared = one->Records()[0]->mainBuffer;
    EXPECT_EQ(two->Records()[0]->mainBuffer, shared);
    EXPECT_EQ(shared->useCount, 2u);
    EXPECT_NE(window->Records()[0]->mainBuffer, one->Records()[1]->mainBuffer);
    EXPECT_EQ(ecu.bufferPool.Count(), 3u);

    const std::uint32_t key = KeyOf(shared);
    ecu.DeleteParameterGroup(one);
    // The device record goes only when the last user of the shared buffer is gone.
    EXPECT_EQ(a->records.count(key), 1u);  // still registered for the second panel
    ecu.DeleteParameterGroup(two);
    EXPECT_EQ(a->records.count(key), 0u);
    // The remaining buffer is the window's private map, whose group is never deleted.
    EXPECT_EQ(ecu.bufferPool.Count(), 1u);
}

TEST_F(Groups, ActivationChecksModeAndDirection) {
    struct Case {
        const char* name;
        std::uint16_t flags;
        int result;
        const char* call;  // what the device is asked, or null
    };
    // Failures seen here: 1 when the mode does not match the member, as with a realtime scalar
    // loaded or a map streamed, and 2 when the direction does not match. Priority 9 and the cell
    // range reach the device as given. The expected dir is 0 in the Load and Realtime rows and 1
    // in the Send and 0x0201 rows.
    const Case cases[] = {
        {"RT_SPEED", GroupFlags::Realtime, 0, "ECU A activate 0-0 dir 0 prio 9 mode 1"},
        {"RT_SPEED", GroupFlags::Load, 1, nullptr},
        {"MAP_FUEL", GroupFlags::Realtime, 1, nullptr},
        {"RT_SPEED", 0x0201, 2, nullptr},  // realtime member loads; no send
        {"SEND_ONLY", 0x0401, 2, nullptr},
        {"SEND_ONLY", 0x0201, 0, "ECU A activate 0-0 dir 1 prio 9 mode 1"},
        {"MAP_FUEL", GroupFlags::Load, 0, "ECU A activate 0-15 dir 0 prio 9 mode 4"},
        {"MAP_FUEL", GroupFlags::Send, 0, "ECU A activate 0-15 dir 1 prio 9 mode 4"},
        {"DUMMY", GroupFlags::Realtime, 0, nullptr},  // marked active, nothing on the device
    };
    for (const Case& c : cases) {
        CORVData_ParameterGroup* g = ecu.CreateParameterGroup();
        g->AddByName("ECU A", c.name, 9, MemberLookup::AlarmsFirst, MemberBuffer::Shared);
        // An unbound member cannot be activated.
        EXPECT_EQ(g->ActivateRecord(0, c.flags), 3) << c.name;  // not bound yet
        g->Bind(nullptr, nullptr, nullptr);
        log.clear();
        EXPECT_EQ(g->ActivateRecord(0, c.flags), c.result) << c.name << " " << c.flags;
        EXPECT_EQ(g->Records()[0]->active, c.result == 0) << c.name;
        EXPECT_EQ(log, c.call ? Log{c.call} : Log{}) << c.name << " " << c.flags;
        if (c.result == 0) {
            // A second activation or deactivation of the same member is refused with 3, and the
            // first deactivation releases the device record.
            EXPECT_EQ(g->ActivateRecord(0, c.flags), 3);  // active already
            EXPECT_EQ(g->Records()[0]->loadDirection, GroupFlags::IsLoad(c.flags));
            EXPECT_EQ(g->DeactivateRecord(0, c.flags), 0);
            EXPECT_EQ(g->DeactivateRecord(0, c.flags), 3);
        }
        // Each case uses its own group. Deleting it removes the record, so device A ends with
        // none.
        ecu.DeleteParameterGroup(g);
    }
    EXPECT_EQ(a->Active(), 0);
    EXPECT_TRUE(a->records.empty());
}

// A bound alarm gets its value buffer plus one input buffer for each case, sized from the case's
// address. Each case points at its input's blob until the group unbinds.
TEST_F(Groups, AlarmGetsInputBuffersSizedByItsCaseAddresses) {
    CORVData_ParameterGroup* g = ecu.CreateParameterGroup();
    g->AddByName("ECU A", "RT_WATER", 4, MemberLookup::AlarmsFirst, MemberBuffer::Shared);
    Consumer c(&log);
    log.clear();
    g->Bind(&c, &c, &c);
    EXPECT_TRUE(g->HasAlarms());
    const auto& r = *g->Records()[0];
    ASSERT_TRUE(r.bound);
    ASSERT_EQ(r.InputCount(), 2);
    EXPECT_EQ(r.inputBuffers[0]->blob->size, 1u);  // 0x12: 1 cell of 1 byte
    EXPECT_EQ(r.inputBuffers[1]->blob->size, 4u);  // 0x1234: 2 cells of 2 bytes
    EXPECT_EQ(r.inputBuffers[1]->blob->bytesPerCell, 2);
    EXPECT_EQ(waterAlarm->cases[0].inputBuffer, r.inputBuffers[0]->blob.get());
    EXPECT_EQ(waterAlarm->cases[1].inputBuffer, r.inputBuffers[1]->blob.get());
    // Described from the alarm's copy: every scale operation, no trim, no axes.
    const Log described = {"F.Group Engine",
                           "F.Title Water",
                           "F.Text3 ",
                           "F.Units degC",
                           "P.SetIdentity 0 Engine/Water",
                           "P.SetLocation 0 4112",
                           "P.SetLayout 0 1",
                           "P.SetPrescale 0",
                           "P.SetUnits 0 degC",
                           "P.SetScaleRange 0",
                           "P.SetDisplayRange 0",
                           "P.SetStates 0 0",
                           "P.SetStateColours 0",
                           "P.SetDimensions 0 0",
                           "ECU A create",
                           "P.SetData 0 ECU A",
                           "ECU A create",
                           "ECU A create"};
    // Only the value buffer is handed to the consumer with SetData. The two extra creates are the
    // inputs. Both units and states are described, with no trim call.
    EXPECT_EQ(log, described);

    log.clear();
    EXPECT_EQ(g->ActivateAll("ECU A", GroupFlags::Realtime), 0);
    // One activation for the value and one for each input, all at the member's priority 4.
    EXPECT_EQ(log, (Log{"ECU A activate 0-0 dir 0 prio 4 mode 1",
                        "ECU A activate 0-1 dir 0 prio 4 mode 1",
                        "ECU A activate 0-1 dir 0 prio 4 mode 1"}));
    // The first member is an alarm: the partial activation does nothing.
    g->DeactivateAll("ECU A", GroupFlags::Realtime);
    log.clear();
    // With an alarm as the first member, the call returns 2 and asks the device for nothing. An
    // empty group returns 1.
    EXPECT_EQ(g->ActivateAllExceptIndexMaps("ECU A", GroupFlags::Realtime), 2);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(ecu.CreateParameterGroup()->ActivateAllExceptIndexMaps("ECU A", 0x0404), 1);

    // Unbinding lets go of the inputs and the alarm forgets them.
    g->Unbind();
    // Unbinding clears the cases' input pointers and releases every buffer, the inputs included.
    EXPECT_EQ(waterAlarm->cases[0].inputBuffer, nullptr);
    EXPECT_EQ(waterAlarm->cases[1].inputBuffer, nullptr);
    EXPECT_EQ(ecu.bufferPool.Count(), 0u);
}

TEST_F(Groups, PartialActivationAndDeactivation) {
    CORVData_ParameterGroup* g = ecu.CreateParameterGroup();
    g->AddByName("ECU A", "MAP_FUEL", 1, MemberLookup::AlarmsFirst, MemberBuffer::Private);
    g->AddByName("ECU A", "IDX_FUEL", 1, MemberLookup::AlarmsFirst, MemberBuffer::Private);
    g->Bind(nullptr, nullptr, nullptr);
    // Only the map is sent. The index it lists is skipped until ActivateAll.
    EXPECT_EQ(g->ActivateAllExceptIndexMaps("ECU A", GroupFlags::Send), 0);
    EXPECT_TRUE(g->Records()[0]->active);
    EXPECT_FALSE(g->Records()[1]->active);  // the map's index map is left alone
    g->ActivateAll("ECU A", GroupFlags::Send);
    EXPECT_TRUE(g->Records()[1]->active);

    // A map holding a 0x10 mark stays active.
    g->Records()[0]->mainBuffer->blob->marks[5] = 0x10;
    // Unmarked members are deactivated and the marked map stays active.
    g->DeactivateAllExceptMarked("ECU A", GroupFlags::Send);
    EXPECT_TRUE(g->Records()[0]->active);
    EXPECT_FALSE(g->Records()[1]->active);
    // Members on another device are not touched.
    g->DeactivateAll("ECU B", GroupFlags::Send);
    // The device name filters members, so nothing on "ECU A" is touched.
    EXPECT_TRUE(g->Records()[0]->active);
}

TEST_F(Groups, DeletingAGroupEndsActiveRecordsFirst) {
    CORVData_ParameterGroup* g = ecu.CreateParameterGroup();
    g->AddByName("ECU A", "RT_SPEED", 1, MemberLookup::AlarmsFirst, MemberBuffer::Shared);
    g->Bind(nullptr, nullptr, nullptr);
    ecu.ActivateGroup(g, "ECU A", GroupFlags::Realtime);
    log.clear();
    EXPECT_EQ(ecu.DeleteParameterGroup(g), 0);
    // The release comes before the delete. FakeDevice refuses to delete a record with outstanding
    // uses, so the reverse order would leave it on the device.
    EXPECT_EQ(log, (Log{"ECU A release", "ECU A delete"}));
    EXPECT_TRUE(a->records.empty());  // the device let go of the record
    EXPECT_EQ(ecu.bufferPool.Count(), 0u);
}

TEST_F(Groups, RemovedDeviceIsNeverUsed) {
    CORVData_ParameterGroup* g = ecu.CreateParameterGroup();
    g->AddByName("ECU B", "RT_SPEED", 1, MemberLookup::AlarmsFirst, MemberBuffer::Shared);
    g->Bind(nullptr, nullptr, nullptr);
    ecu.ActivateGroup(g, "ECU B", GroupFlags::Realtime);
    ecu.DetachDevice(b, nullptr);  // deleted
    // 5 means the member's device is gone. The group no longer calls the detached device.
    EXPECT_EQ(g->DeactivateRecord(0, GroupFlags::Realtime), 5);
    EXPECT_EQ(ecu.DeleteParameterGroup(g), 0);  // nothing dereferences the old device
    EXPECT_EQ(ecu.bufferPool.Count(), 1u);      // its buffer cannot be released
}

TEST_F(Groups, MovingAGroupToAnotherDevice) {
    CORVData_ParameterGroup* g = ecu.CreateParameterGroup();
    g->AddByName("ECU A", "MAP_FUEL", 1, MemberLookup::AlarmsFirst, MemberBuffer::Private);
    g->AddByName("ECU A", "RT_WATER", 1, MemberLookup::AlarmsFirst, MemberBuffer::Shared);
    g->Bind(nullptr, nullptr, nullptr);
    EXPECT_EQ(ecu.MoveGroupToDevice(g, "ECU A", "ECU B"), 0);
    EXPECT_TRUE(a->records.empty());
    // Every record moves: A has none left and the buffer's blob now names "ECU B".
    EXPECT_EQ(b->records.size(), 4u);  // the map, the alarm's value and its two inputs
    EXPECT_EQ(g->Records()[0]->mainBuffer->blob->name, "ECU B");
    // The old device may go away: the members follow their buffers.
    ecu.DetachDevice(a, nullptr);
    // Activation goes through the moved buffers, so detaching A does not affect the group.
    EXPECT_EQ(ecu.ActivateGroup(g, "ECU B", GroupFlags::Send), 0);
    EXPECT_TRUE(g->Records()[0]->active);
    ecu.DeactivateGroup(g, "ECU B", GroupFlags::Send);
    ecu.DeleteParameterGroup(g);
    EXPECT_TRUE(b->records.empty());
}

// With a poster, realtime updates are not delivered on the streaming thread. The group posts one
// piece of work that runs later on the consumer's queue, however many ticks arrive before it runs.
TEST_F(Groups, RealtimeNotificationsAreCoalescedForAConsumerThread) {
    CORVData_ParameterGroup* g = ecu.CreateParameterGroup();
    g->AddByName("ECU A", "RT_SPEED", 1, MemberLookup::AlarmsFirst, MemberBuffer::Shared);
    Consumer c(&log);
    auto queue = std::make_shared<Queue>();
    ecu.BindGroup(g, &c, &c, &c, queue);
    ecu.ActivateGroups("ECU A", GroupFlags::Realtime);
    const std::uint32_t key = KeyOf(g->Records()[0]->mainBuffer);

    a->values[key] = {0x12, 0x34};
    a->Stream(1);
    a->values[key] = {0x0F, 0xA0};
    a->Stream(2);
    // Two ticks produce one post, and nothing refreshes until the queue runs.
    EXPECT_EQ(queue->Size(), 1u);  // one notification for both ticks
    EXPECT_EQ(c.refreshes.load(), 0);
    log.clear();
    queue->RunAll();
    EXPECT_EQ(log, Log{"Refresh 0"});  // no alarms: only the display
    // The second value overwrote the first before delivery, so the refresh sees only {0x0F, 0xA0}.
    EXPECT_EQ(c.lastSeen[0], (std::vector<std::uint8_t>{0x0F, 0xA0}));

    // A tick of another device, or a stale tick, is not this group's news.
    b->Stream(3);
    // The group's buffer last got tick 2 from ECU A. Tick 99 from A and tick 2 from B do not match
    // it; only A with tick 2 marks the group changed.
    g->NoteUpdate(g->Records()[0]->mainBuffer, "ECU A", 99);
    g->NoteUpdate(g->Records()[0]->mainBuffer, "ECU B", 2);
    EXPECT_FALSE(g->Changed());
    g->NoteUpdate(g->Records()[0]->mainBuffer, "ECU A", 2);
    EXPECT_TRUE(g->Changed());
    // The queue was emptied by RunAll, so this FinishUpdate posts exactly one new item.
    g->FinishUpdate();
    EXPECT_EQ(queue->Size(), 1u);

    // A notification still queued when its group is deleted does nothing.
    ecu.DeactivateGroups("ECU A", GroupFlags::Realtime);
    // The earlier item was already run. The one posted by FinishUpdate is still queued and must do
    // nothing once the group is gone.
    ecu.DeleteParameterGroup(g);
    log.clear();
    queue->RunAll();
    EXPECT_TRUE(log.empty());
}

TEST_F(Groups, AlarmSwitchesWithItsInputOnDelivery) {
    CORVData_ParameterGroup* g = ecu.CreateParameterGroup();
    g->AddByName("ECU A", "RT_WATER", 1, MemberLookup::AlarmsFirst, MemberBuffer::Shared);
    Consumer c(&log);
    // Delivery happens inside Stream, so the log can be checked right after each pass.
    ecu.BindGroup(g, &c, &c, &c);  // no poster: delivered on the distributing thread
    ecu.ActivateGroups("ECU A", GroupFlags::Realtime);
    const auto& r = *g->Records()[0];
    // Case 0's input gets 0x01, which selects waterHot. The display refreshes, the member is
    // redescribed with waterHot's two states and colours, and it refreshes again.
    a->values[KeyOf(r.inputBuffers[0])] = {0x01};  // case 0 matches: the hot presentation
    log.clear();
    a->Stream(5);
    EXPECT_EQ(waterAlarm->currentParameter, waterHot);
    // The alarm's changed flag is cleared again once the switch has been delivered.
    EXPECT_FALSE(waterAlarm->changed);
    EXPECT_EQ(log, (Log{"Refresh 0", "P.SetStates 0 2 Off", "P.SetStateColours 0", "Refresh 0"}));

    // With input 0x00 case 0 no longer matches, and the alarm falls back to water, whose
    // presentation has no states.
    a->values[KeyOf(r.inputBuffers[0])] = {0x00};
    a->Stream(6);
    EXPECT_EQ(waterAlarm->currentParameter, water);
    EXPECT_EQ(waterAlarm->presentation.numberOfStates, 0);
}

TEST_F(Groups, DistributionIsSafeWhileGroupsChange) {
    // The worker streams while the consumer thread binds, delivers, unbinds and deletes groups.
    auto queue = std::make_shared<Queue>();
    // Both consumers log into this list, kept apart from the fixture log that the devices write
    // to.
    Log quiet;
    Consumer c(&quiet), churn(&quiet);
    FakeDevice* worker = AddDevice("ECU W");
    CORVData_ParameterGroup* fixed = ecu.CreateParameterGroup();
    fixed->AddByName("ECU W", "RT_SPEED", 1, MemberLookup::AlarmsFirst, MemberBuffer::Shared);
    ecu.BindGroup(fixed, &c, &c, &c, queue);
    ecu.ActivateGroup(fixed, "ECU W", GroupFlags::Realtime);
    // Records are created before the worker starts: the fake device's map is not guarded.
    const std::uint32_t key = KeyOf(fixed->Records()[0]->mainBuffer);
    worker->values[key] = {0xAB, 0xCD};

    std::atomic<bool> stop{false};
    std::thread streaming([&] {
        // The tick increases on each pass, so each pass can count as news for the fixed group.
        for (std::uint32_t tick = 1; !stop.load(); ++tick) worker->Stream(tick);
    });
    // The churning groups use "ECU A", which never streams. Their binding, delivery and deletion
    // run while the worker distributes ECU W's ticks to the same ECU.
    for (int i = 0; i < 200; ++i) {
        CORVData_ParameterGroup* g = ecu.CreateParameterGroup();
        g->AddByName("ECU A", "RT_SPEED", 1, MemberLookup::AlarmsFirst, MemberBuffer::Shared);
        ecu.BindGroup(g, &churn, &churn, &churn, queue);
        queue->RunAll();
        ecu.DeleteParameterGroup(g);
    }
    while (c.refreshes.load() == 0) queue->RunAll();
    // Runs the queue until at least one refresh of the fixed group has been delivered.
    stop = true;
    streaming.join();
    // Drains work posted after the last poll, so the final snapshot is the worker's value.
    queue->RunAll();
    EXPECT_EQ(c.lastSeen[0], (std::vector<std::uint8_t>{0xAB, 0xCD}));
    // Deactivated before deletion so the record is released first, as in
    // DeletingAGroupEndsActiveRecordsFirst.
    ecu.DeactivateGroup(fixed, "ECU W", GroupFlags::Realtime);
    ecu.DeleteParameterGroup(fixed);
}
