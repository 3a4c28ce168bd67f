/*
 * Tests whole-image transfers between fake ECUs and chipfiles through the ImageFixture, which
 * provides devices, chipfiles in a temporary folder, scripted prompt answers, a realtime log and a
 * clock. Each test builds devices with AddEcu or AddChipfile and fills their memory with Pattern
 * images. It then drives LoadDeviceImage, SendDeviceImage, CopyTo, CopyToCommand or
 * RunImageTransfer. It checks the outcome, the prompts shown, the requests each fake ECU logged
 * and the bytes left in memory or on disk. Prompt answers are used in the order the questions are
 * asked. The free helpers for PIN offsets and byte comparison are tested without the fixture.
 */
#include <sys/stat.h>
#include <utime.h>

#include <ctime>

#include "ImageTransferFixture.h"
#include "app/ImageTransferStamps.h"
#include "devices/ChipfileDevice.h"

namespace calvora::test {
namespace {

using Images = ImageFixture;

// Copies n bytes starting at index at into a string, byte for byte and embedded NULs included, so
// image fields can be compared with string literals; at + n must not pass v.size().
std::string Text(const std::vector<std::uint8_t>& v, std::size_t at, std::size_t n) {
    return std::string(v.begin() + static_cast<std::ptrdiff_t>(at),
                       v.begin() + static_cast<std::ptrdiff_t>(at + n));
}

TEST_F(Images, LoadAndSendResults) {
    FakeEcu& e = AddEcu("ECU");
    e.memory = Pattern(3);
    std::vector<std::uint8_t> image;
    // An unknown device name is reported before anything is read.
    EXPECT_EQ(ecu.LoadDeviceImage("nobody", image), ImageResult::NoDevice);
    ASSERT_EQ(ecu.LoadDeviceImage("ECU", image), ImageResult::Done);
    EXPECT_EQ(image, Pattern(3));

    // A load the device answers with 200 is good; a send so answered is not.
    e.loadAnswer = 200;
    EXPECT_EQ(ecu.LoadDeviceImage("ECU", image), ImageResult::Done);
    int code = 0;
    // The same answer code 200 turns a send into Failed, and the code still reaches the out
    // parameter.
    EXPECT_EQ(ecu.SendDeviceImage("ECU", image, &code), ImageResult::Failed);
    EXPECT_EQ(code, 200);
    e.loadAnswer = 0;
    e.failLoads = true;
    // With failLoads set, the fake's failure code comes back through the out parameter.
    EXPECT_EQ(ecu.LoadDeviceImage("ECU", image, &code), ImageResult::Failed);
    EXPECT_EQ(code, 6);

    // A buffer of another size is never sent.
    e.sentImages.clear();
    std::vector<std::uint8_t> shortImage(10, 0);
    EXPECT_EQ(ecu.SendDeviceImage("ECU", shortImage), ImageResult::BadBuffer);
    EXPECT_TRUE(e.sentImages.empty());

    // A length beyond the image cap is refused before anything is allocated.
    const std::uint64_t length = ecu.properties.chipLength;
    // One byte past kMaxImageBytes, the largest 32-bit value and the largest 64-bit value are each
    // refused alike by load, by send and by blank chipfile creation.
    for (std::uint64_t tooLong : {kMaxImageBytes + 1, std::uint64_t{0xFFFFFFFF}, ~std::uint64_t{0}}) {
        ecu.properties.chipLength = tooLong;
        EXPECT_EQ(ecu.LoadDeviceImage("ECU", image), ImageResult::BadBuffer);
        EXPECT_EQ(ecu.SendDeviceImage("ECU", image), ImageResult::BadBuffer);
        EXPECT_FALSE(CreateBlankChipfile(ecu, nullptr, dir.path() + "/big.ecc"));
    }
    EXPECT_TRUE(e.sentImages.empty());
    // Restored so that the rest of the test runs with the fixture's own chip length.
    ecu.properties.chipLength = length;

    // The profile's refusal: reading an ECU, writing a chipfile.
    std::vector<std::string> asked;
    // Refuses every feature set and records which set was asked, so that the order of the checks
    // can be compared.
    ecu.featureCheck = [&](std::string_view set) {
        asked.emplace_back(set);
        return false;
    };
    const std::string chip = AddChipfile("a.ecc");
    EXPECT_EQ(ecu.LoadDeviceImage("ECU", image), ImageResult::FeatureDisabled);
    EXPECT_EQ(ecu.SendDeviceImage(chip, Pattern(1)), ImageResult::FeatureDisabled);
    // The load asks only for the ECU read set, and the send to a chipfile asks only for the
    // chipfile write set.
    EXPECT_EQ(asked,
              (std::vector<std::string>{"SET_DATATRANSFERFROMECU", "SET_DATATRANSFERTOCHIPFILES"}));
    // The refused send left the chipfile with the bytes it was created with.
    EXPECT_EQ(FileBytes("a.ecc"), Pattern(0));
}

TEST_F(Images, WholeImageRoundTripsThroughAChipfileUnchanged) {
    FakeEcu& e = AddEcu("ECU");
    e.memory = Pattern(9);
    const std::string chip = AddChipfile("a.ecc", std::vector<std::uint8_t>(0x100, 0xFF));
    TransferRequest r;
    r.source = "ECU";
    r.targets = {{chip, false}};
    // With overwrite set, no copy warning is asked before writing the chipfile.
    r.overwrite = true;
    TransferOutcome out = CopyTo(ecu, context, r);
    ASSERT_TRUE(out.AllWritten());
    // Element size 1: the file holds the ECU's bytes in address order.
    EXPECT_EQ(FileBytes("a.ecc"), Pattern(9));
    // Realtime was paused and started again; Copy To waited its 500 ms first.
    EXPECT_EQ(realtime.log, (std::vector<std::string>{"stop", "start"}));
    EXPECT_EQ(clock.tickMs(), 500u);
}

TEST_F(Images, CopyWarningsAndErase) {
    FakeEcu& source = AddEcu("SRC");
    source.memory = Pattern(1);
    FakeEcu& target = AddEcu("DST");
    const std::string chip = AddChipfile("a.ecc");

    // Overwrite warning for each target; Cancel skips only that target.
    prompts.answers = {MessageAnswer::Cancel, MessageAnswer::Ok};
    TransferRequest r;
    r.source = "SRC";
    r.targets = {{"DST", false}, {chip, false}};
    TransferOutcome out = CopyTo(ecu, context, r);
    ASSERT_EQ(out.targets.size(), 2u);
    EXPECT_EQ(out.targets[0].status, TargetStatus::Skipped);
    EXPECT_EQ(out.targets[1].status, TargetStatus::Written);
    // A skipped target keeps AllWritten false even though nothing failed.
    EXPECT_FALSE(out.AllWritten());
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[0].caption, "Copy Warning");
    EXPECT_EQ(prompts.messages[0].text, "THIS WILL OVERWRITE ALL DATA IN THE DEVICE:\nDST");
    EXPECT_TRUE(target.sentImages.empty());
    EXPECT_EQ(FileBytes("a.ecc"), Pattern(1));

    // With erase on download the ECU is erased after its own, stronger warning.
    prompts.messages.clear();
    context.eraseOnDownload = true;
    r.targets = {{"DST", false}};
    target.memory = Pattern(5);
    out = CopyTo(ecu, context, r);
    ASSERT_TRUE(out.AllWritten());
    // For the ECU the erase warning takes the place of the overwrite warning, so only one message
    // is shown.
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text,
              "THE DATA IN THE FOLLOWING DEVICE WILL BE ERASED, THEN OVERWRITTEN\nDST\nYOU MUST "
              "MAKE SURE THE ECU IS DISCONNECTED FROM COILS AND INJECTORS BEFORE YOU CONTINUE.");
    // The fake logged an erase request, and its memory ends as the source's image.
    EXPECT_NE(std::find(target.requests.begin(), target.requests.end(), "erase start"),
              target.requests.end());
    EXPECT_EQ(target.memory, Pattern(1));
}

TEST_F(Images, NewChipfileTargetSkipsTheWarnings) {
    FakeEcu& source = AddEcu("SRC");
    source.memory = Pattern(2);
    context.eraseOnDownload = true;
    // An empty device name with a file path asks for a new chipfile. .ecc is appended to abc.bin,
    // no overwrite or erase warning is shown even with erase on, and the new file is registered as
    // a device.
    TransferOutcome out =
        CopyToCommand(ecu, context, env, "SRC", {{{}, dir.file("abc.bin")}}, TransferRequest{});
    ASSERT_TRUE(out.AllWritten());
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(FileBytes("abc.bin.ecc"), Pattern(2));
    EXPECT_NE(ecu.FindDevice(ChipfileDeviceName(dir.file("abc.bin.ecc"))), nullptr);
}

TEST_F(Images, PinCodedSourceCarriesItsPinToEveryTarget) {
    FakeEcu& source = AddEcu("SRC");
    source.memory = Pattern(4);
    source.SetPin(4321);
    FakeEcu& target = AddEcu("DST");
    TransferRequest r;
    r.overwrite = true;
    // The targets are the ECU DST and a new chipfile p.ecc; with overwrite set, the PIN notice is
    // the only question.
    TransferOutcome out =
        CopyToCommand(ecu, context, env, "SRC", {{"DST", {}}, {{}, dir.file("p.ecc")}}, r);
    ASSERT_TRUE(out.AllWritten());
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].caption, "PIN Coded Source");
    EXPECT_EQ(prompts.messages[0].text, kPinCodedSourceText);

    // The source gave its image with its own PIN and got its PIN state back.
    EXPECT_EQ(source.requests,
              (std::vector<std::string>{"fetch pin code", "save pin state", "set pin code 4321",
                                        "set unlock 510", "restore pin state"}));
    // The image went out with a cleared PIN field; then each target got the source's PIN.
    ASSERT_EQ(target.sentImages.size(), 1u);
    // The image sent to the ECU holds four zero bytes at kPinOffset.
    EXPECT_EQ(Text(target.sentImages[0], kPinOffset, 4), std::string(4, '\0'));
    EXPECT_EQ(target.Pin(), 4321);
    std::vector<std::uint8_t> file = FileBytes("p.ecc");
    // In the chipfile the PIN is written into the image itself, as the four bytes EncodePinField
    // gives.
    std::array<std::uint8_t, 4> field{};
    std::copy_n(file.begin() + kPinOffset, 4, field.begin());
    EXPECT_EQ(field, EncodePinField(4321));
    for (const TargetOutcome& t : out.targets) EXPECT_TRUE(t.pinCarried) << t.device;
    // Apart from the PIN field the targets hold the source's image.
    std::fill_n(file.begin() + kPinOffset, 4, 0xFF);
    std::fill_n(target.memory.begin() + kPinOffset, 4, 0xFF);
    EXPECT_EQ(file, Pattern(4));
    EXPECT_EQ(target.memory, Pattern(4));
}

TEST_F(Images, DecliningThePinQuestionWritesNothing) {
    FakeEcu& source = AddEcu("SRC");
    source.SetPin(4321);
    FakeEcu& target = AddEcu("DST");
    const std::vector<std::uint8_t> before = target.memory;
    // No to the PIN question ends the transfer before any target is handled.
    prompts.answers = {MessageAnswer::No};
    TransferRequest r;
    r.source = "SRC";
    r.targets = {{"DST", false}};
    r.overwrite = true;
    TransferOutcome out = RunImageTransfer(ecu, context, r);
    EXPECT_EQ(out.source, SourceStatus::PinDeclined);
    EXPECT_TRUE(out.targets.empty());
    EXPECT_EQ(target.memory, before);
    // Realtime is started again even after this early exit.
    EXPECT_EQ(realtime.log, (std::vector<std::string>{"stop", "start"}));
}

TEST_F(Images, PinCodedTargetIsOpenedWithItsPinAndGetsItBackAfterAFailedWrite) {
    FakeEcu& source = AddEcu("SRC");
    source.memory = Pattern(6);
    FakeEcu& target = AddEcu("DST");
    target.SetPin(1111);
    target.failSends = true;
    TransferRequest r;
    r.source = "SRC";
    r.targets = {{"DST", false}};
    r.overwrite = true;
    TransferOutcome out = RunImageTransfer(ecu, context, r);
    ASSERT_EQ(out.targets.size(), 1u);
    EXPECT_EQ(out.targets[0].status, TargetStatus::WriteFailed);
    EXPECT_FALSE(out.AllWritten());
    // The target is first opened with its own PIN: fetched, then set.
    EXPECT_EQ(target.requests[0], "fetch pin code");
    EXPECT_EQ(target.requests[1], "set pin code 1111");
    // The failed write left the source's (empty) PIN field; the target's own PIN is set back.
    ASSERT_EQ(target.sentImages.size(), 1u);
    EXPECT_EQ(target.Pin(), 1111);
}

TEST_F(Images, AFailedSourceLoadStopsEverything) {
    FakeEcu& source = AddEcu("SRC");
    source.failLoads = true;
    FakeEcu& target = AddEcu("DST");
    TransferRequest r;
    r.source = "SRC";
    r.targets = {{"DST", false}};
    r.overwrite = true;
    TransferOutcome out = CopyTo(ecu, context, r);
    EXPECT_EQ(out.source, SourceStatus::LoadFailed);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Could not load source data.");
    EXPECT_TRUE(target.sentImages.empty());
    // Realtime restarts after the failure too.
    EXPECT_EQ(realtime.log, (std::vector<std::string>{"stop", "start"}));
}

TEST_F(Images, ChipfileToEcuCarriesTheIdentificationStamps) {
    const std::string chip = AddChipfile("tune7.ecc");
    // The file's last write: 2023-11-30 22:45:01 local time.
    std::tm ft{};
    // tm_year counts from 1900 and tm_mon from 0.
    ft.tm_year = 2023 - 1900;
    ft.tm_mon = 10;
    ft.tm_mday = 30;
    ft.tm_hour = 22;
    ft.tm_min = 45;
    ft.tm_sec = 1;
    // -1 lets mktime decide whether daylight saving applies, so the local time set here is what
    // the stamp reads back.
    ft.tm_isdst = -1;
    const std::time_t when = std::mktime(&ft);
    struct utimbuf times {
        when, when
    };
    // Access and modification times are both set to when, so the chipfile's stamp comes from this
    // value.
    ASSERT_EQ(::utime(dir.file("tune7.ecc").c_str(), &times), 0);

    FakeEcu& target = AddEcu("ECU");
    const std::string other = AddChipfile("other.ecc", std::vector<std::uint8_t>(0x100, 0xFF));
    TransferRequest r;
    r.source = chip;
    r.targets = {{"ECU", false}, {other, false}};
    r.overwrite = true;
    ASSERT_TRUE(CopyTo(ecu, context, r).AllWritten());

    // The identification field is 0x40 bytes at offset 0x40 of the ECU's memory.
    const std::string field = Text(target.memory, 0x40, 0x40);
    // Explicit lengths keep the embedded NULs, where the char-pointer constructor would stop. The
    // expected field is 24 bytes of file identity, then two 20-byte stamps of date and time; the
    // second is the file's modification time set above, written day-month-year and
    // hours:minutes.seconds.
    const std::string want = std::string("C000000000000\0tune7.ecc\0", 24) +
                             std::string(
                                 "05-03-2024\0"
                                 "07:08.09\0",
                                 20) +
                             std::string(
                                 "30-11-2023\0"
                                 "22:45.01\0",
                                 20);
    EXPECT_EQ(field.substr(0, want.size()), want);
    // After the stamps, the field is zero-filled up to its 0x40 bytes.
    EXPECT_EQ(field.substr(want.size()), std::string(0x40 - want.size(), '\0'));
    // Outside the field the ECU holds the file's image; a chipfile target gets no stamps.
    std::vector<std::uint8_t> rest = target.memory;
    // Copying the unstamped bytes back into the field makes rest comparable with the file's whole
    // image.
    std::copy_n(Pattern(0).begin() + 0x40, 0x40, rest.begin() + 0x40);
    EXPECT_EQ(rest, Pattern(0));
    EXPECT_EQ(FileBytes("other.ecc"), Pattern(0));
}

TEST_F(Images, EcuIdentifierTailGoesIntoTheChipfile) {
    struct Case {
        std::string identifier;
        std::string area;  // the first 9 bytes of the chipfile afterwards
    };
    const std::vector<std::uint8_t> image = Pattern(8);
    const std::string imageHead = Text(image, 0, 9);
    const std::vector<Case> cases = {
        {"#510dm01a", imageHead},                             // no tail: the bytes stay
        {"#510dm01a#9ABC", std::string("#9ABC\0\0\0\0", 9)},  // from the tenth character
        {"#510dm01", imageHead},
    };
    FakeEcu& source = AddEcu("SRC");
    source.memory = image;
    int n = 0;
    for (const Case& c : cases) {
        // The identifier changes between runs on the same source device.
        source.identifier = c.identifier;
        // Each case writes a new file, id0.ecc to id2.ecc, so no earlier output is overwritten and
        // no question is asked.
        const std::string file = "id" + std::to_string(n++) + ".ecc";
        TransferOutcome out =
            CopyToCommand(ecu, context, env, "SRC", {{{}, dir.file(file)}}, TransferRequest{});
        ASSERT_TRUE(out.AllWritten()) << c.identifier;
        const std::vector<std::uint8_t> bytes = FileBytes(file);
        // The tail after the ninth character, #9ABC here, is written NUL-padded over the first 9
        // bytes; identifiers of 9 characters or fewer leave those bytes as they were.
        EXPECT_EQ(Text(bytes, 0, 9), c.area) << c.identifier;
        // From byte 9 on, the file holds the source image in every case.
        EXPECT_EQ(Text(bytes, 9, bytes.size() - 9), Text(image, 9, image.size() - 9));
    }
}

TEST_F(Images, VerifyAfterWriteNamesTheFirstDifferingAddress) {
    FakeEcu& source = AddEcu("SRC");
    source.memory = Pattern(3);
    FakeEcu& target = AddEcu("DST");
    // corruptAt makes the stored image differ at offset 0x33 while the write is still reported
    // done, as the first run below shows.
    target.corruptAt = 0x33;
    TransferRequest r;
    r.source = "SRC";
    r.targets = {{"DST", false}};
    r.overwrite = true;

    // Off (the application's default): the device's word is taken.
    EXPECT_TRUE(RunImageTransfer(ecu, context, r).AllWritten());

    context.verifyAfterWrite = true;
    TransferOutcome out = RunImageTransfer(ecu, context, r);
    ASSERT_EQ(out.targets.size(), 1u);
    EXPECT_EQ(out.targets[0].status, TargetStatus::VerifyFailed);
    // The expected 8033 is not the bare offset 0x33, so the detail is expected to name a device
    // address rather than an image index.
    EXPECT_EQ(out.targets[0].detail, "first difference at address 8033");
    EXPECT_FALSE(out.AllWritten());

    // Without the corruption, verification passes again.
    target.corruptAt.reset();
    EXPECT_TRUE(RunImageTransfer(ecu, context, r).AllWritten());
}

TEST_F(Images, ChipfileThatDoesNotFitIsSentOnlyAfterTheImageCheck) {
    // good starts with a 9-character identifier and keeps the pattern's length, which the warnings
    // below give as 256 bytes; noId loses the leading #, and longer has one extra byte.
    std::vector<std::uint8_t> good = Pattern(3);
    std::copy_n("#510dm01a", 9, good.begin());
    std::vector<std::uint8_t> noId = good;
    noId[0] = 'x';
    std::vector<std::uint8_t> longer = good;
    longer.push_back(0);
    const std::string text = "wrong file";
    struct Case {
        std::string file;
        std::vector<std::uint8_t> bytes;
        std::string warning;  // empty: sent without a question
    } cases[] = {
        {"good.ecc", good, ""},
        {"text.ecc", {text.begin(), text.end()},
         "The chipfile text.ecc is 10 bytes long, but the configuration's Chip Length is 256 "
         "bytes.\nThe chip ID area of the chipfile text.ecc holds no identifier (it does not "
         "start with '#').\n"},
        {"noid.ecc", noId,
         "The chip ID area of the chipfile noid.ecc holds no identifier (it does not start with "
         "'#').\n"},
        {"long.ecc", longer,
         "The chipfile long.ecc is 257 bytes long, but the configuration's Chip Length is 256 "
         "bytes.\n"},
    };
    FakeEcu& target = AddEcu("ECU");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        target.memory = Pattern(9);
        target.sentImages.clear();
        prompts.messages.clear();
        TransferRequest r;
        // SendTuneFile sends a chipfile to an ECU with no overwrite flag set; a matching file is
        // sent with no question at all.
        r.kind = TransferKind::SendTuneFile;
        r.source = AddChipfile(c.file, c.bytes);
        r.targets = {{"ECU", false}};
        // No (the default) refuses before anything reaches the ECU.
        prompts.answers = {MessageAnswer::No};
        TransferOutcome out = RunImageTransfer(ecu, context, r);
        if (c.warning.empty()) {
            EXPECT_TRUE(out.AllWritten());
            EXPECT_TRUE(prompts.messages.empty());
            prompts.answers.clear();
            continue;
        }
        // A refusal stops before any target is listed.
        EXPECT_EQ(out.source, SourceStatus::ImageRefused);
        EXPECT_TRUE(out.targets.empty());
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].caption, "Image Check");
        EXPECT_EQ(prompts.messages[0].buttons, MessageButtons::YesNoDefaultNo);
        // Each problem found adds one line to the question, length first, then identifier, before
        // the fixed closing question.
        EXPECT_EQ(prompts.messages[0].text,
                  c.warning +
                      "Sending it will overwrite the calibration in the ECU with this data.\nSend "
                      "it anyway?");
        EXPECT_TRUE(target.sentImages.empty());
        EXPECT_EQ(target.memory, Pattern(9));
        // Yes sends it; an answer given in advance asks nothing.
        prompts.answers = {MessageAnswer::Yes};
        EXPECT_TRUE(RunImageTransfer(ecu, context, r).AllWritten());
        EXPECT_EQ(target.sentImages.size(), 1u);
        prompts.messages.clear();
        // sendDoubtfulImage answers in advance, so the image is sent with no question.
        r.sendDoubtfulImage = true;
        EXPECT_TRUE(RunImageTransfer(ecu, context, r).AllWritten());
        EXPECT_EQ(Captions(), std::vector<std::string>{});
    }
    // Between chipfiles nothing reaches an ECU: no question.
    prompts.messages.clear();
    TransferRequest r;
    // The source is named by the chipfile device's displayName.
    r.source = ecu.FindDevice(AddChipfile("text2.ecc", {text.begin(), text.end()}))->displayName;
    r.targets = {{AddChipfile("other.ecc", good), false}};
    r.overwrite = true;
    // With overwrite set, the chipfile-to-chipfile copy asks nothing, and the doubtful text image
    // passes without an image check.
    EXPECT_TRUE(CopyTo(ecu, context, r).AllWritten());
    EXPECT_EQ(Captions(), std::vector<std::string>{});
}

TEST(ImageHelpers, FirstDifference) {
    using V = std::vector<std::uint8_t>;
    EXPECT_EQ(FirstDifference(V{1, 2, 3}, V{1, 2, 3}), std::nullopt);
    EXPECT_EQ(FirstDifference(V{1, 2, 3}, V{1, 9, 3}), 1u);
    // Vectors of different lengths differ at the shorter one's end, index 2.
    EXPECT_EQ(FirstDifference(V{1, 2, 3}, V{1, 2}), 2u);
}

TEST(ImageHelpers, PinOffsets) {
    CORVVirtualECU ecu;
    ConfigProperties& p = ecu.properties;
    p.chipStart = 0x8000;
    p.chipLength = 0x8000;
    p.chipCommentStart = 0xFC00;
    p.chipCommentLength = 0x100;
    // Without a given PIN location the image has no PIN offset. The chipfile offset is expected
    // past the comment area: 0xFC00 − 0x8000 = 0x7C00 into the image, plus the 0x100 comment
    // length, plus 11.
    EXPECT_EQ(ImagePinOffset(ecu), std::nullopt);
    EXPECT_EQ(ChipfilePinOffset(ecu), 0x7C00u + 0x100 + 11);
    p.pinLocationGiven = true;
    p.keyAddress = 0xFFF0;
    // A given keyAddress counts from chipStart for both offsets: 0xFFF0 − 0x8000 = 0x7FF0.
    EXPECT_EQ(ImagePinOffset(ecu), 0x7FF0u);
    EXPECT_EQ(ChipfilePinOffset(ecu), 0x7FF0u);
    p.keyAddress = 0xFFFE;  // the field would pass the end of the image
    // 0xFFFE gives offset 0x7FFE; the 4-byte field would end at 0x8002, past the 0x8000-byte
    // image, so there is no offset.
    EXPECT_EQ(ImagePinOffset(ecu), std::nullopt);
}

}  // namespace
}  // namespace calvora::test
