/*
 * Tests a chipfile-backed device service. It connects to a file, sets the image range, registers
 * parameter buffers as records, activates them to load or send, and calls TransferData, which
 * reads cells from the file or rewrites it. Named requests through DoRequest keep a PIN state,
 * erase the file and read or write a PIN field in it. Every fixture test calls open before adding
 * records. A transfer reads the file at the moment it runs, so a test can rewrite the file between
 * activation and transfer to see which bytes were used.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "config/Parameter.h"
#include "devices/ChipfileServices.h"
#include "devices/RecordBinding.h"
#include "support/TempDir.h"

namespace calvora {
namespace {

using test::TempDir;

// The image of these tests: Chip Start 0x18000 (segment 1, address 0x8000), 0x100 bytes.
constexpr std::uint16_t kSegment = 1;
// With segment 1 this puts the image at 0x18000, so the chip address 0x18000 + n is byte n of the
// file.
constexpr std::uint16_t kStart = 0x8000;
// The image end given to SetImageEnd is inclusive: 0x8000 + 0x100 - 1 = 0x80FF.
constexpr std::uint32_t kChipLength = 0x100;
// The low byte carries the segment; the test of failing records builds locations the same way as
// 0x0100 | segment.
constexpr std::uint16_t kChipfileClass = 0x0101;  // data class 1, sector 1

// Gives 0 when stat fails. Equal inodes before and after a call show that the path still names the
// same file and was not replaced by a new one.
ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Counts every entry, folders included, so an extra file left behind by a failed write shows as a
// larger count.
std::size_t filesIn(const std::string& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++n;
    return n;
}

// Lowers the largest file this process may write, so that a write fails as on a full disk.
class FileSizeLimit {
  public:
    // Only the soft limit is lowered and the hard limit is kept, so the destructor can raise it
    // back. SIGXFSZ is ignored so that a write past the limit returns an error instead of ending
    // the process.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit and then the old handler, so the simulated full disk lasts only for the
    // object's scope.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

  private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// Holds one temporary folder, one service and the buffers bound to its records; each test gets a
// fresh instance.
class ChipfileServicesTest : public ::testing::Test {
  protected:
    // Writes the chipfile and connects the services to it as the device model does.
    void open(const std::string& content) {
        // dir.write returns the full path, which the service then keeps as its path and
        // identifier.
        path = dir.write("tune.ecc", content);
        // Connect answers 0 for an existing file and 1 for a missing one.
        ASSERT_EQ(services.Connect(path, 0), 0);
        ASSERT_EQ(services.SetImageStart(kSegment, kStart), 0);
        ASSERT_EQ(
            services.SetImageEnd(kSegment, static_cast<std::uint16_t>(kStart + kChipLength - 1)),
            0);
    }

    // A parameter buffer registered as a record under key.
    CORVData_RawBlob& addRecord(std::uint32_t key, std::uint16_t cellSize, std::uint32_t cells,
                                std::uint64_t address, std::uint16_t location = kChipfileClass) {
        // A deque keeps earlier references valid while more buffers are added, and the records
        // stay bound to these buffers.
        CORVData_RawBlob& blob = blobs.emplace_back();
        blob.bytesPerCell = cellSize;
        // The size is in bytes: for example 2-byte cells × 3 cells = 6.
        blob.size = cellSize * cells;
        blob.data.assign(blob.size, 0);
        blob.address = address;
        blob.location = location;
        // EXPECT rather than ASSERT, because an ASSERT cannot return from a function that returns
        // a reference.
        EXPECT_EQ(services.CreateRecord(key, BindRecord(blob)), RecordResult::Done);
        return blob;
    }

    int activate(std::uint32_t key, std::uint32_t first, std::uint32_t last,
                 RecordDirection direction) {
        // Every activation here uses priority 1 and Transfer mode; the direction enum is passed as
        // an int.
        return services.ActivateRecord(key, first, last, static_cast<int>(direction), 1,
                                       RecordMode::Transfer);
    }

    int transfer() { return services.TransferData(50, 4096); }

    // Returns the request's own answer: 1 when a known name was handled, 0 for an unknown name or
    // a failed file operation, and the PIN (or -1) for "fetch pin code".
    int request(const std::string& name, const std::string& value = {}) {
        return services.DoRequest(name, value);
    }

    // Reads the raw file through TempDir, independent of the service.
    std::string fileBytes() const { return dir.read("tune.ecc"); }

    TempDir dir;
    std::string path;
    CChipfileServices services;
    std::deque<CORVData_RawBlob> blobs;
};

std::string filled(std::size_t n, char c) {
    return std::string(n, c);
}

// Covers Connect, the identifier, and the operations that mean nothing for a file: query and raw
// reads and writes answer -1, while realtime start and stop answer 0.
TEST_F(ChipfileServicesTest, ConnectIdentityAndOperationsWithoutMeaning) {
    EXPECT_EQ(services.Connect(dir.file("missing.ecc"), 0), 1);

    open(filled(kChipLength, '\xFF'));
    std::string id;
    EXPECT_EQ(services.GetEcuIdentifier(id), 0);
    EXPECT_EQ(id, path);

    EXPECT_EQ(services.DoQuery(id), -1);
    std::uint8_t buffer[4] = {0x1D, 0x80, 0x00, 0x80};
    EXPECT_EQ(services.ReadRaw(4, buffer), -1);
    EXPECT_EQ(services.WriteRaw(4, buffer), -1);
    EXPECT_EQ(services.StartRecordModeTwo(20, 16), -1);
    EXPECT_EQ(services.StartRealtimeData(), 0);
    EXPECT_EQ(services.StopRealtimeData(), 0);

    // Disconnect keeps the path: the next transfer opens the same file again.
    EXPECT_EQ(services.Disconnect(), 0);
    EXPECT_EQ(services.GetPath(), path);
    CORVData_RawBlob& blob = addRecord(7, 1, 2, 0x8000);
    ASSERT_EQ(activate(7, 0, 1, RecordDirection::Load), 0);
    // The file is rewritten after activation, so the bytes 'x','y' loaded below prove that the
    // transfer reopened the file and did not use a copy made when it connected.
    dir.write("tune.ecc", "xy" + filled(kChipLength - 2, '\xFF'));
    EXPECT_EQ(transfer(), ChipfileTransfer::Done);
    EXPECT_EQ(blob.data, (std::vector<std::uint8_t>{'x', 'y'}));
}

// Save and restore take a snapshot of the code, the enabled flag and the offset together; release
// disables the PIN and sets the code to 0xFFFF.
TEST_F(ChipfileServicesTest, NamedRequestsKeepThePinState) {
    open(filled(kChipLength, '\xFF'));
    EXPECT_EQ(request("set pin code", "4321"), 1);
    EXPECT_TRUE(services.IsPinEnabled());
    EXPECT_EQ(services.GetPinCode(), 4321);
    EXPECT_EQ(request("pin code offset", "70000"), 1);  // offsets are not limited to 16 bits
    EXPECT_EQ(services.GetPinOffset(), 70000u);
    EXPECT_EQ(request("save pin state"), 1);

    EXPECT_EQ(request("release pin code"), 1);
    EXPECT_FALSE(services.IsPinEnabled());
    EXPECT_EQ(services.GetPinCode(), 0xFFFF);
    // Only leading digits are parsed, so "12abc" gives 12.
    EXPECT_EQ(request("pin code offset", "12abc"), 1);
    EXPECT_EQ(services.GetPinOffset(), 12u);
    EXPECT_EQ(request("set pin code", "none"), 1);  // no digits read as 0
    EXPECT_EQ(services.GetPinCode(), 0);

    EXPECT_EQ(request("restore pin state"), 1);
    EXPECT_TRUE(services.IsPinEnabled());
    EXPECT_EQ(services.GetPinCode(), 4321);
    EXPECT_EQ(services.GetPinOffset(), 70000u);

    EXPECT_EQ(request("recognise pin"), 1);
    EXPECT_TRUE(services.IsRecognisingPin());
    EXPECT_EQ(request("dont recognise pin"), 1);
    EXPECT_FALSE(services.IsRecognisingPin());

    // Names are exact; anything else answers 0 and changes nothing.
    for (const char* name : {"Set Pin Code", "set pin code ", "set unlock", "", "boot id?"}) {
        EXPECT_EQ(request(name, "99"), 0) << name;
    }
    EXPECT_EQ(services.GetPinCode(), 4321);
    // None of the requests above touched the file.
    EXPECT_EQ(fileBytes(), filled(kChipLength, '\xFF'));
}

// A second activation takes the new direction and adds a user. lowestPriority keeps the smaller
// value: 1 rather than 5. Releasing priority 1 sets the mode to Idle and leaves 5 as the lowest
// priority. Delete is refused until the last user has released the record.
TEST_F(ChipfileServicesTest, RecordBookkeeping) {
    open(filled(kChipLength, '\xFF'));
    CORVData_RawBlob& blob = blobs.emplace_back();
    blob.size = 1;
    blob.data.assign(1, 0);
    blob.tick = 99;
    EXPECT_EQ(services.CreateRecord(3, BindRecord(blob)), RecordResult::Done);

    EXPECT_EQ(activate(4, 0, 0, RecordDirection::Send), RecordResult::NoRecord);
    ASSERT_EQ(activate(3, 0, 0, RecordDirection::Send), RecordResult::Done);
    // Activation resets the buffer's tick to 0 from the 99 set above.
    EXPECT_EQ(blob.tick.load(), 0u);
    EXPECT_EQ(services.ActivateRecord(3, 0, 0, static_cast<int>(RecordDirection::Load), 5,
                                      RecordMode::Transfer),
              RecordResult::Done);
    const CCommsDataRecord* record = services.FindRecord(3);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->direction, RecordDirection::Load);
    EXPECT_EQ(record->users, 2u);
    EXPECT_EQ(record->lowestPriority, 1);

    EXPECT_EQ(services.DeleteRecord(3), RecordResult::InUse);  // in use: kept
    EXPECT_EQ(services.ReleaseRecord(3, 1), RecordResult::Done);
    EXPECT_EQ(record->mode, RecordMode::Idle);
    EXPECT_EQ(record->lowestPriority, 5);
    services.ReleaseRecord(3, 5);
    EXPECT_EQ(services.DeleteRecord(3), RecordResult::Done);
    EXPECT_EQ(services.DeleteRecord(3), RecordResult::NoRecord);
    EXPECT_EQ(services.ReleaseRecord(3, 1), RecordResult::NoRecord);
}

// Address 0x8010 in segment 1 is file offset 0x10. The bytes 34 12 78 56 BC 9A are read as cells
// with the low byte first: cell 1 = 0x5678 and cell 2 = 0x9ABC.
TEST_F(ChipfileServicesTest, LoadReadsCellsLeastSignificantByteFirstAndNeverWrites) {
    std::string content = filled(kChipLength, '\xFF');
    content.replace(0x10, 6, "\x34\x12\x78\x56\xBC\x9A");
    content[0x80] = 'Q';
    open(content);
    const ino_t inode = inodeOf(path);

    CORVData_RawBlob& words = addRecord(1, 2, 3, 0x8010);
    words.data.assign(6, 0xEE);
    ASSERT_EQ(activate(1, 1, 2, RecordDirection::Load), 0);  // elements 1..2 only
    // The same place through sector 0 and an address past 16 bits.
    CORVData_RawBlob& byte = addRecord(2, 1, 1, 0x18080, 0x0100);
    ASSERT_EQ(activate(2, 0, 0, RecordDirection::Load), 0);

    EXPECT_EQ(transfer(), ChipfileTransfer::Done);
    std::uint64_t v = 0;
    words.GetCell(0, v);
    EXPECT_EQ(v, 0xEEEEu);  // not active: untouched
    words.GetCell(1, v);
    EXPECT_EQ(v, 0x5678u);
    words.GetCell(2, v);
    EXPECT_EQ(v, 0x9ABCu);
    EXPECT_EQ(byte.data[0], 'Q');

    // The same bytes and the same inode show that a load writes nothing.
    EXPECT_EQ(fileBytes(), content);
    EXPECT_EQ(inodeOf(path), inode);
}

// A send always leaves exactly kChipLength bytes: a shorter file is padded with 0xFF and a longer
// one is cut.
TEST_F(ChipfileServicesTest, SendRewritesTheFileToChipLength) {
    struct Case {
        const char* what;
        std::string content;
    };
    const Case cases[] = {
        {"short file grows, the missing bytes 0xFF", filled(0x10, 'a')},
        {"long file is cut", filled(kChipLength + 0x40, 'b')},
        {"exact file", filled(kChipLength, 'c')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops record 1 from the previous case before reconnecting; on the first pass the key
        // does not exist yet and the results are ignored.
        services.ReleaseRecord(1, 1);
        services.DeleteRecord(1);
        open(c.content);
        CORVData_RawBlob& blob = addRecord(1, 2, 1, 0x8004);
        ASSERT_TRUE(blob.SetCell(0, 0x1234));
        ASSERT_EQ(activate(1, 0, 0, RecordDirection::Send), 0);
        EXPECT_EQ(transfer(), ChipfileTransfer::Done);

        // Cell 0x1234 at 0x8004 is expected at file offsets 4 and 5 as 0x34, 0x12.
        std::string expected = c.content.substr(0, kChipLength);
        expected.resize(kChipLength, '\xFF');
        expected[4] = 0x34;
        expected[5] = 0x12;
        EXPECT_EQ(fileBytes(), expected);
    }
}

// Sends are all-or-nothing: one record that cannot be placed fails the whole transfer, and the
// good record is not written either.
TEST_F(ChipfileServicesTest, AnyFailingRecordLeavesTheFileUntouched) {
    const std::string content = filled(kChipLength, 'z');

    struct Case {
        const char* what;
        std::uint16_t imageSegment, imageStart;  // the image is kChipLength bytes from here
        std::uint64_t goodAddress;
        std::uint16_t cellSize;
        std::uint32_t cells;
        std::uint64_t badAddress;
        std::uint16_t badLocation;
    };
    // For example, 4 bytes at 0x80FE reach 0x8101, past the end at 0x80FF. In the last case the
    // image starts at 0:FF80, and the first 2-byte cell at 0:FFFF would span 0:FFFF and 1:0000.
    const Case cases[] = {
        {"range past the end of the image", 1, 0x8000, 0x8000, 1, 4, 0x80FE, 0x0101},
        {"range below the image", 1, 0x8000, 0x8000, 1, 4, 0x7FFE, 0x0101},
        {"segment below the image", 1, 0x8000, 0x8000, 1, 1, 0x8000, 0x0100},
        {"cells cut by a segment boundary", 0, 0xFF80, 0xFF80, 2, 2, 0xFFFF, 0x0100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir local;
        CChipfileServices chipfile;
        const std::string file = local.write("t.ecc", content);
        ASSERT_EQ(chipfile.Connect(file, 0), 0);
        // The inclusive end as one 32-bit value: 1:8000 gives 0x180FF, and 0:FF80 gives 0x1007F,
        // which is split into segment 1, address 0x007F.
        const std::uint32_t end = c.imageSegment * 0x10000u + c.imageStart + kChipLength - 1;
        chipfile.SetImageStart(c.imageSegment, c.imageStart);
        chipfile.SetImageEnd(static_cast<std::uint16_t>(end >> 16),
                             static_cast<std::uint16_t>(end & 0xFFFF));

        // A good record first, then the bad one.
        CORVData_RawBlob good;
        good.size = 1;
        good.data = {0x42};
        good.address = c.goodAddress;
        good.location = static_cast<std::uint16_t>(0x0100 | c.imageSegment);
        CORVData_RawBlob bad;
        bad.bytesPerCell = c.cellSize;
        bad.size = c.cellSize * c.cells;
        bad.data.assign(bad.size, 0x11);
        bad.address = c.badAddress;
        bad.location = c.badLocation;
        const int send = static_cast<int>(RecordDirection::Send);
        chipfile.CreateRecord(1, BindRecord(good));
        chipfile.CreateRecord(2, BindRecord(bad));
        chipfile.ActivateRecord(1, 0, 0, send, 1, RecordMode::Transfer);
        chipfile.ActivateRecord(2, 0, c.cells - 1, send, 1, RecordMode::Transfer);
        // Taken after the records are set up and before the transfer, so it shows the failed send
        // did not replace the file.
        const ino_t inode = inodeOf(file);
        EXPECT_EQ(chipfile.TransferData(50, 4096), ChipfileTransfer::Failed);
        EXPECT_EQ(local.read("t.ecc"), content);
        EXPECT_EQ(inodeOf(file), inode);

        // Without the bad record the good one is written.
        chipfile.ReleaseRecord(2, 1);
        EXPECT_EQ(chipfile.TransferData(50, 4096), ChipfileTransfer::Done);
        EXPECT_EQ(local.read("t.ecc")[0], 0x42);
    }
}

// Loads are not all-or-nothing: 2 bytes at 0x80FF run past the end and fail the run, but the
// record that fits has already received its bytes.
TEST_F(ChipfileServicesTest, LoadFailures) {
    open(filled(kChipLength, 'k'));
    CORVData_RawBlob& first = addRecord(1, 1, 2, 0x8000);
    CORVData_RawBlob& outside = addRecord(2, 1, 2, 0x80FF);
    first.data = {0, 0};
    outside.data = {7, 7};
    ASSERT_EQ(activate(1, 0, 1, RecordDirection::Load), 0);
    ASSERT_EQ(activate(2, 0, 1, RecordDirection::Load), 0);

    // A record outside the image fails the run; the records loaded keep their data.
    EXPECT_EQ(transfer(), ChipfileTransfer::Failed);
    EXPECT_EQ(first.data, (std::vector<std::uint8_t>{'k', 'k'}));
    EXPECT_EQ(outside.data, (std::vector<std::uint8_t>{7, 7}));

    // An empty or vanished file cannot be loaded and no record is touched.
    first.data = {0, 0};
    // An empty file answers CannotLoad, and so does a removed one; the removed file is not created
    // again.
    dir.write("tune.ecc", "");
    EXPECT_EQ(transfer(), ChipfileTransfer::CannotLoad);
    std::filesystem::remove(path);
    EXPECT_EQ(transfer(), ChipfileTransfer::CannotLoad);
    EXPECT_EQ(first.data, (std::vector<std::uint8_t>{0, 0}));
    EXPECT_FALSE(std::filesystem::exists(path));

    // An image end before its start makes no image.
    open(filled(kChipLength, 'k'));
    // An end of 0:0000 lies before the start 1:8000, so no image can be formed.
    services.SetImageEnd(0, 0);
    EXPECT_EQ(transfer(), ChipfileTransfer::CannotLoad);
}

// Each record here is left out for its own reason: never activated, released, data not whole
// cells, first element after last, last element past the buffer, empty data, or Realtime mode.
// Since none takes part, the transfer is Done and the file keeps its bytes and inode.
TEST_F(ChipfileServicesTest, RecordsThatCannotTakePartAreSkipped) {
    const std::string content = filled(kChipLength, 's');
    open(content);
    const ino_t inode = inodeOf(path);

    addRecord(1, 1, 2, 0x8000);  // never activated
    CORVData_RawBlob& released = addRecord(2, 1, 2, 0x8000);
    ASSERT_EQ(activate(2, 0, 1, RecordDirection::Send), 0);
    services.ReleaseRecord(2, 1);
    CORVData_RawBlob& ragged = addRecord(3, 2, 2, 0x8000);
    ragged.data.resize(3);  // not whole cells
    ASSERT_EQ(activate(3, 0, 0, RecordDirection::Send), 0);
    addRecord(4, 1, 2, 0x8000);
    ASSERT_EQ(activate(4, 1, 0, RecordDirection::Send), 0);  // first after last
    addRecord(5, 1, 2, 0x8000);
    ASSERT_EQ(activate(5, 0, 2, RecordDirection::Send), 0);  // past the last element
    CORVData_RawBlob& empty = addRecord(6, 1, 1, 0x8000);
    empty.data.clear();
    ASSERT_EQ(activate(6, 0, 0, RecordDirection::Send), 0);
    CORVData_RawBlob& realtime = addRecord(7, 1, 1, 0x8000);
    ASSERT_EQ(services.ActivateRecord(7, 0, 0, static_cast<int>(RecordDirection::Send), 1,
                                      RecordMode::Realtime),
              0);
    (void)released;
    (void)realtime;

    EXPECT_EQ(transfer(), ChipfileTransfer::Done);
    EXPECT_EQ(fileBytes(), content);
    EXPECT_EQ(inodeOf(path), inode);
}

// Erase fills the file's current length with 0xFF. An empty file answers 0 and stays empty, and a
// missing file answers 0 and is not created.
TEST_F(ChipfileServicesTest, EraseKeepsTheLength) {
    open(filled(0x37, 'e'));  // not the chip length: the file's own length counts
    EXPECT_EQ(request("erase start"), 1);
    EXPECT_EQ(fileBytes(), filled(0x37, '\xFF'));

    open("");
    EXPECT_EQ(request("erase start"), 0);
    EXPECT_EQ(fileBytes(), "");
    std::filesystem::remove(path);
    EXPECT_EQ(request("erase start"), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The field is 4 bytes: the PIN with its low byte first, then its bitwise complement. For example
// 1234 = 0x04D2 gives D2 04, and its complement 0xFB2D gives 2D FB.
TEST_F(ChipfileServicesTest, PinCodeFieldInTheFile) {
    open(filled(kChipLength, '\xFF'));
    ASSERT_EQ(request("pin code offset", "16"), 1);
    // "fetch pin code" answers -1 when the field holds 0xFFFF, whether the file is erased there or
    // 65535 was sent.
    EXPECT_EQ(request("fetch pin code"), -1);  // 0xFFFF: no PIN

    EXPECT_EQ(request("send pin code", "1234"), 1);
    EXPECT_EQ(fileBytes().substr(16, 4), std::string("\xD2\x04\x2D\xFB", 4));
    EXPECT_EQ(fileBytes().size(), kChipLength);
    EXPECT_EQ(request("fetch pin code"), 1234);
    EXPECT_EQ(request("send pin code", "40000"), 1);  // PINs above 32767 stay positive
    EXPECT_EQ(request("fetch pin code"), 40000);
    EXPECT_EQ(request("send pin code", "65535"), 1);
    EXPECT_EQ(request("fetch pin code"), -1);

    // The field must lie wholly inside the file: nothing is read or written otherwise.
    for (const char* offset : {"256", "254", "4000000"}) {
        SCOPED_TRACE(offset);
        const std::string before = fileBytes();
        ASSERT_EQ(request("pin code offset", offset), 1);
        EXPECT_EQ(request("send pin code", "4321"), 0);
        EXPECT_EQ(fileBytes(), before);
        EXPECT_EQ(request("fetch pin code"), 0);
    }

    // Offsets past 64 KB reach their own bytes, not a wrapped-around place.
    open(filled(0x12000, '\xFF'));
    ASSERT_EQ(request("pin code offset", std::to_string(0x11000)), 1);
    EXPECT_EQ(request("send pin code", "7"), 1);
    const std::string bytes = fileBytes();
    EXPECT_EQ(bytes.substr(0x11000, 4), std::string("\x07\x00\xF8\xFF", 4));
    EXPECT_EQ(bytes.substr(0x1000, 4), filled(4, '\xFF'));
    EXPECT_EQ(request("fetch pin code"), 7);

    std::filesystem::remove(path);
    EXPECT_EQ(request("fetch pin code"), 0);
    EXPECT_EQ(request("send pin code", "1"), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// With a 0x80-byte write limit, the send, the erase and the PIN write each fail. The file keeps
// its content and the folder holds no extra entry.
TEST_F(ChipfileServicesTest, FailedWritesLeaveTheFileAsItWas) {
    const std::string content = filled(kChipLength, 'w');
    open(content);
    const std::size_t files = filesIn(dir.path());
    CORVData_RawBlob& blob = addRecord(1, 1, 1, 0x8000);
    blob.data = {0x42};
    ASSERT_EQ(activate(1, 0, 0, RecordDirection::Send), 0);
    ASSERT_EQ(request("pin code offset", "8"), 1);

    // The -5 starting values show that each call really assigned its result.
    int sent = -5;
    int erased = -5;
    int pinSent = -5;
    {
        // The limit is lifted at the end of the block, so the reads and the second transfer below
        // run with normal limits.
        FileSizeLimit limit(kChipLength / 2);
        sent = services.TransferData(50, 4096);
        erased = services.DoRequest("erase start", "");
        pinSent = services.DoRequest("send pin code", "1234");
    }
    EXPECT_EQ(sent, ChipfileTransfer::Failed);
    EXPECT_EQ(erased, 0);
    EXPECT_EQ(pinSent, 0);
    EXPECT_EQ(fileBytes(), content);
    EXPECT_EQ(filesIn(dir.path()), files);  // no temporary file left behind

    // With room again the same send goes through.
    EXPECT_EQ(transfer(), ChipfileTransfer::Done);
    EXPECT_EQ(fileBytes()[0], 0x42);
}

}  // namespace
}  // namespace calvora
