// Device information: the property rows of ECUs and chipfiles, and the comment read and written
// through a record on real chipfiles and on a fake ECU.

#include <gtest/gtest.h>

#include "ImageTransferFixture.h"
#include "app/DeviceInformation.h"

namespace calvora {
// Lets gtest print a PropertyRow as {field: value} in failure messages. It sits in namespace
// calvora so that argument-dependent lookup finds it next to the type.
void PrintTo(const PropertyRow& row, std::ostream* os) {
    *os << '{' << row.field << ": " << row.value << '}';
}
}  // namespace calvora

namespace calvora::test {
namespace {

struct RowsCase {
    const char* name;
    DeviceFacts facts;
    std::vector<PropertyRow> expected;
};

// ECU facts with a fixed identifier and the given stamps; every other field stays default. As the
// expected lists show, the identifier row always comes first for these.
DeviceFacts Ecu(std::vector<std::pair<std::string, std::string>> stamps = {}) {
    DeviceFacts f;
    f.isEcu = true;
    f.identifier = "#510dm01a";
    f.stamps = std::move(stamps);
    return f;
}

TEST(DevicePropertyRows, FollowTheAnswersAndStamps) {
    DeviceFacts chipfile;
    chipfile.path = "/tune/a.ecc";
    // A chipfile's identifier and serial produce no rows; only its path is shown.
    chipfile.identifier = "ignored";
    chipfile.serial = "12345678";
    chipfile.stamps = {{"MOD", "M010203040506"}};

    DeviceFacts answers = Ecu();
    answers.bootId = "BB01";
    answers.logMemory = "00512kb";
    answers.serial = "1234567";  // 7 characters: no row

    DeviceFacts odd = Ecu();
    // Without digits the log memory row reads "0"; in the case above, "00512kb" reads "512", with
    // the leading zeros and the suffix dropped.
    odd.logMemory = "kb";
    // Eight characters give a serial row, while the seven-character serial above gives none.
    odd.serial = "ABCDEFGH";

    const RowsCase cases[] = {
        {"chipfile shows its path only", chipfile, {{kRowChipfilePath, "/tune/a.ecc"}}},
        {"query answers",
         answers,
         {{kRowIdentifier, "#510dm01a"}, {kRowBootId, "BB01"}, {kRowLogMemory, "512"}}},
        {"log memory without digits, 8-character serial",
         odd,
         {{kRowIdentifier, "#510dm01a"}, {kRowLogMemory, "0"}, {kRowSerial, "ABCDEFGH"}}},
        {"modified with a full stamp",
         Ecu({{"MOD", "M010203040506"}}),
         {{kRowIdentifier, "#510dm01a"},
          {kRowModified, "Yes"},
          {kRowModifiedDate, "01-02-2003"},
          {kRowModifiedTime, "04:05.06"}}},
        {"clean stamp",
         Ecu({{"MOD", "C000000000000"}}),
         {{kRowIdentifier, "#510dm01a"}, {kRowModified, "No"}}},
        {"short modified stamp has no date",
         Ecu({{"MOD", "M0102"}}),
         {{kRowIdentifier, "#510dm01a"}, {kRowModified, "Yes"}}},
        {"empty and unknown stamps",
         Ecu({{"MOD", ""}, {"WHATEVER", "x"}, {"ECCNAME", "a.ecc"}, {"TIME", ""}}),
         {{kRowIdentifier, "#510dm01a"},
          {kRowModified, "unknown"},
          {kRowEccName, "a.ecc"},
          {kRowTime, ""}}},
        {"download stamps in list order",
         Ecu({{"ECCTIME", "01:02.03"}, {"ECCDATE", "04-05-06"}, {"DATE", "1-2-2024"}}),
         {{kRowIdentifier, "#510dm01a"},
          {kRowEccTime, "01:02.03"},
          {kRowEccDate, "04-05-06"},
          {kRowDate, "1-2-2024"}}},
    };
    // The whole ordered vector is compared, so both the row order and the absence of rows are
    // checked.
    for (const RowsCase& c : cases) EXPECT_EQ(BuildPropertyRows(c.facts), c.expected) << c.name;
}

TEST(DevicePropertyRows, ReservedFieldSplitsAtZeroBytes) {
    const std::vector<std::uint8_t> field = {'C', '0', 0, 'a', '.', 'e', 0, 0, 'x'};
    // The field splits at each zero byte and the pieces go to the names in order. 'C','0' gives
    // MOD "C0"; 'a','.','e' gives ECCNAME; the second zero gives DATE ""; 'x' gives TIME; the last
    // name, ECCDATE, gets "" because the data ran out.
    const auto stamps = SplitReservedField({"MOD", "ECCNAME", "DATE", "TIME", "ECCDATE"}, field);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"MOD", "C0"}, {"ECCNAME", "a.e"}, {"DATE", ""}, {"TIME", "x"}, {"ECCDATE", ""}};
    EXPECT_EQ(stamps, expected);
}

// An ECU that answers the queries.
class QueryEcu : public FakeEcu {
  public:
    using FakeEcu::FakeEcu;
    // Replaces the query text with its answer and returns 1; an unknown query returns 0 and leaves
    // the text unchanged.
    int DoQuery(std::string& text) override {
        const auto it = answers.find(text);
        if (it == answers.end()) return 0;
        text = it->second;
        return 1;
    }
    std::map<std::string, std::string> answers;
};

class DeviceInformationTest : public ImageFixture {
  protected:
    // Registers a QueryEcu sized like AddEcu's device. The downcast matches because the device
    // returned is the one just created.
    QueryEcu& AddQueryEcu() {
        return static_cast<QueryEcu&>(*ecu.AddDevice(std::make_unique<QueryEcu>(
            "ECU", kChipStart, static_cast<std::size_t>(ecu.properties.chipLength), kPinOffset)));
    }
};

TEST_F(DeviceInformationTest, CommentRoundTripOnChipfileAndEcu) {
    const std::string chip = AddChipfile("a.ecc");
    FakeEcu& fake = AddEcu("ECU");
    // The same write and read run on the chipfile and on the fake ECU. The 26-character text is
    // cut to the 15 that fit before the closing zero.
    for (const std::string& name : {chip, std::string("ECU")}) {
        // 16 bytes: 15 characters and the closing zero byte.
        EXPECT_EQ(WriteDeviceComment(ecu, name, "a comment that is too long"), CommentResult::Done);
        std::string text = "old";
        EXPECT_EQ(ReadDeviceComment(ecu, name, text), CommentResult::Done) << name;
        EXPECT_EQ(text, "a comment that ") << name;
    }
    // The area ends in a zero byte and nothing beyond it changed.
    const std::vector<std::uint8_t> file = FileBytes("a.ecc");
    // 0xC0 is the comment's offset in the image (0x80C0 minus the 0x8000 chip start). Byte 15
    // holds the closing zero, and byte 16 still holds the seed-0 pattern.
    EXPECT_EQ(file[0xC0 + 15], 0);
    EXPECT_EQ(file[0xC0 + 16], Pattern(0)[0xC0 + 16]);
    EXPECT_EQ(fake.memory[0xC0 + 15], 0);
    // Capacity is the 16-byte area minus its closing zero.
    EXPECT_EQ(CommentCapacity(ecu.properties), 15u);
}

TEST_F(DeviceInformationTest, ErasedBytesAreNoPartOfTheComment) {
    struct Case {
        std::string area;  // the 16 bytes of the comment area
        std::string shown;
    } cases[] = {
        {std::string(16, '\xFF'), ""},
        {"Bench car" + std::string(7, '\xFF'), "Bench car"},
        {std::string("Bench car\0", 10) + std::string(6, '\xFF'), "Bench car"},
    };
    // Each case writes the 16-byte area into a fresh pattern at offset 0xC0 and opens it under the
    // same file name. The chipfile is closed at the end so the next case can open it again.
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = Pattern(0);
        std::copy(c.area.begin(), c.area.end(), bytes.begin() + 0xC0);
        const std::string chip = AddChipfile("erased.ecc", bytes);
        std::string text = "old";
        EXPECT_EQ(ReadDeviceComment(ecu, chip, text), CommentResult::Done);
        EXPECT_EQ(text, c.shown);
        CloseChipfiles(ecu, {chip});
    }
}

TEST_F(DeviceInformationTest, CommentFailuresAreReported) {
    FakeEcu& fake = AddEcu("ECU");
    std::string text = "kept";
    // An unknown device name gives NoDevice and leaves the text as it was.
    EXPECT_EQ(ReadDeviceComment(ecu, "nothing", text), CommentResult::NoDevice);

    // A failed transfer is not an empty comment.
    fake.failLoads = true;
    int code = 0;
    // The code receives the fake's TransferData result: 6 on the failLoads path. The text stays
    // "kept".
    EXPECT_EQ(ReadDeviceComment(ecu, "ECU", text, &code), CommentResult::TransferFailed);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(code, 6);
    fake.failLoads = false;

    // A refused write is not reported as written.
    fake.failSends = true;
    // The comment area is stretched to the whole image, because only a whole-image send (length
    // equal to memory.size()) makes the fake report failSends.
    ecu.properties.chipCommentLength = ecu.properties.chipLength;
    ecu.properties.chipCommentStart = kChipStart;
    EXPECT_EQ(WriteDeviceComment(ecu, "ECU", "x"), CommentResult::TransferFailed);
    fake.failSends = false;

    // Length 1 holds the closing zero only; length 0 is no comment area at all.
    ecu.properties.chipCommentStart = 0x80C0;
    ecu.properties.chipCommentLength = 1;
    // Filling memory with 0xFF makes the write's footprint visible: only the byte at 0xC0 turns to
    // zero.
    std::fill(fake.memory.begin(), fake.memory.end(), 0xFF);
    EXPECT_EQ(WriteDeviceComment(ecu, "ECU", "abc"), CommentResult::Done);
    EXPECT_EQ(fake.memory[0xC0], 0);
    EXPECT_EQ(fake.memory[0xC1], 0xFF);
    ecu.properties.chipCommentLength = 0;
    EXPECT_EQ(ReadDeviceComment(ecu, "ECU", text), CommentResult::NoCommentArea);
    EXPECT_EQ(WriteDeviceComment(ecu, "ECU", "abc"), CommentResult::NoCommentArea);
    EXPECT_EQ(CommentCapacity(ecu.properties), 0u);
    // Beyond the image cap is no comment area either: nothing of that size is allocated.
    ecu.properties.chipCommentLength = 0xFFFFFFFF;
    EXPECT_EQ(ReadDeviceComment(ecu, "ECU", text), CommentResult::NoCommentArea);
    EXPECT_EQ(WriteDeviceComment(ecu, "ECU", "abc"), CommentResult::NoCommentArea);
    EXPECT_EQ(CommentCapacity(ecu.properties), 0u);
    ecu.properties.chipCommentLength = kMaxImageBytes;
    EXPECT_EQ(CommentCapacity(ecu.properties), kMaxImageBytes - 1);

    // The feature set of each direction guards it.
    ecu.properties.chipCommentLength = 16;
    std::vector<std::string> asked;
    // Records each feature set asked and refuses only the to-ECU set. The read then succeeds, the
    // write gives FeatureDisabled, and the recorded order shows which set each direction asks.
    ecu.featureCheck = [&asked](std::string_view set) {
        asked.emplace_back(set);
        return set != "SET_DATATRANSFERTOECU";
    };
    EXPECT_EQ(ReadDeviceComment(ecu, "ECU", text), CommentResult::Done);
    EXPECT_EQ(WriteDeviceComment(ecu, "ECU", "abc"), CommentResult::FeatureDisabled);
    EXPECT_EQ(asked,
              (std::vector<std::string>{"SET_DATATRANSFERFROMECU", "SET_DATATRANSFERTOECU"}));
}

TEST_F(DeviceInformationTest, FactsOfAnEcuIncludeItsStamps) {
    QueryEcu& fake = AddQueryEcu();
    // Answers for the boot id and a seven-character serial. The serial gives no row, which leaves
    // identifier and boot id as the two rows when no stamps are read.
    fake.answers = {{"boot id?", "BOOT1"}, {"serial?", "1234567"}};
    // MOD then ECCNAME, separated by a zero byte and padded with zeros to the 0x40-byte reserved
    // field at image offset 0x40. The four remaining names therefore read as empty stamps.
    std::string stamps = std::string("M010203040506") + '\0' + "tune.ecc";
    stamps.resize(0x40, '\0');
    std::copy(stamps.begin(), stamps.end(), fake.memory.begin() + 0x40);

    const std::vector<PropertyRow> rows = BuildPropertyRows(GatherDeviceFacts(ecu, fake));
    const std::vector<PropertyRow> expected = {{kRowIdentifier, "#510dm01a"},
                                               {kRowBootId, "BOOT1"},
                                               {kRowModified, "Yes"},
                                               {kRowModifiedDate, "01-02-2003"},
                                               {kRowModifiedTime, "04:05.06"},
                                               {kRowEccName, "tune.ecc"},
                                               {kRowDate, ""},
                                               {kRowTime, ""},
                                               {kRowEccDate, ""},
                                               {kRowEccTime, ""}};
    EXPECT_EQ(rows, expected);

    // Stamps that cannot be read give no rows; without a reserved field none are asked.
    fake.failLoads = true;
    // The stamps fail to load, so only the identifier and boot id rows remain.
    EXPECT_EQ(BuildPropertyRows(GatherDeviceFacts(ecu, fake)).size(), 2u);
    fake.failLoads = false;
    ecu.properties.reservedFieldGiven = false;
    // Without a reserved field no stamps are asked, so again two rows.
    EXPECT_EQ(BuildPropertyRows(GatherDeviceFacts(ecu, fake)).size(), 2u);
}

}  // namespace
}  // namespace calvora::test
