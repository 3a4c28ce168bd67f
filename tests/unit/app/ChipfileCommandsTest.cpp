/*
 * Tests the chipfile and tune-file commands on the ImageFixture setup, where fake ECUs, scripted
 * prompts and a temporary folder take the place of devices, dialogs and disk. Each test queues
 * dialog answers or file choices in prompts, runs a command, and then checks the returned outcome,
 * the recorded messages and the bytes left on disk through FileBytes or dir.read. Queued answers
 * are used in order, so the answers in each test follow the order in which the command asks its
 * questions.
 */
#include <sys/stat.h>

#include <filesystem>

#include "ImageTransferFixture.h"
#include "app/ImageTransferStamps.h"
#include "settings/Settings.h"
#include "config/Sections.h"
#include "platform/SettingsStore.h"

namespace calvora::test {
namespace {

using Chipfiles = ImageFixture;

bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// ".ecc" is added unless the name already ends in it, in any letter case; ".bin" stays part of the
// name, and the dot in "x.d" belongs to a folder name, so it does not count.
TEST_F(Chipfiles, NewChipfileNamesGetTheirExtensionBeforeTheyAreChecked) {
    EXPECT_EQ(WithChipfileExtension("/x/abc.bin"), "/x/abc.bin.ecc");
    EXPECT_EQ(WithChipfileExtension("/x/abc"), "/x/abc.ecc");
    EXPECT_EQ(WithChipfileExtension("/x/abc.ECC"), "/x/abc.ECC");
    EXPECT_EQ(WithChipfileExtension("/x.d/abc"), "/x.d/abc.ecc");

    // "abc.bin" exists but "abc.bin.ecc", the file that would be made, does not: accepted.
    dir.write("abc.bin", "x");
    // prompts.files answers the file dialogs in order, one entry per dialog.
    prompts.files = {dir.file("abc.bin")};
    EXPECT_EQ(ChooseNewChipfileName(prompts, dir.path()), dir.file("abc.bin.ecc"));
    EXPECT_TRUE(prompts.messages.empty());

    // A name whose file exists is refused, and the dialog comes again.
    dir.write("old.ecc", "x");
    // "old" becomes old.ecc, which exists, so a warning is shown and the second entry is used.
    prompts.files = {dir.file("old"), dir.file("new")};
    EXPECT_EQ(ChooseNewChipfileName(prompts, dir.path()), dir.file("new.ecc"));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, kFileExists);
    EXPECT_EQ(prompts.messages[0].icon, MessageIcon::Warning);
    // The dialog that comes again is a save dialog.
    EXPECT_TRUE(prompts.fileChoices.back().save);

    // nullopt stands for a cancelled dialog and makes the whole choice nullopt.
    prompts.files = {std::nullopt};
    EXPECT_EQ(ChooseNewChipfileName(prompts, dir.path()), std::nullopt);
}

TEST_F(Chipfiles, NewChipfileFromADevice) {
    FakeEcu& source = AddEcu("SRC");
    source.memory = Pattern(5);
    // The ".bin" name gets ".ecc" added, so the chipfile lands in made.bin.ecc.
    TransferOutcome out = NewChipfile(ecu, context, env, "SRC", dir.file("made.bin"));
    ASSERT_TRUE(out.AllWritten());
    EXPECT_EQ(FileBytes("made.bin.ecc"), Pattern(5));
    EXPECT_TRUE(prompts.messages.empty());

    // A failed load leaves no blank file behind, and no device.
    source.failLoads = true;
    // With failLoads the source cannot be read, and the outcome reports LoadFailed.
    out = NewChipfile(ecu, context, env, "SRC", dir.file("failed.ecc"));
    EXPECT_EQ(out.source, SourceStatus::LoadFailed);
    EXPECT_FALSE(Exists(dir.file("failed.ecc")));
    // ChipfileDeviceName gives the name an opened chipfile would have, so this checks that nothing
    // stayed open.
    EXPECT_EQ(ecu.FindDevice(ChipfileDeviceName(dir.file("failed.ecc"))), nullptr);

    // The profile must allow writing chipfiles before anything is asked.
    std::vector<std::string> asked;
    // Refuses every feature set and records each name asked, so the check below proves that
    // exactly one set is consulted before any file is created.
    ecu.featureCheck = [&](std::string_view set) {
        asked.emplace_back(set);
        return false;
    };
    out = NewChipfile(ecu, context, env, "SRC", dir.file("refused.ecc"));
    EXPECT_EQ(out.source, SourceStatus::FeatureDisabled);
    EXPECT_EQ(asked, std::vector<std::string>{"SET_DATATRANSFERTOCHIPFILES"});
    EXPECT_FALSE(Exists(dir.file("refused.ecc")));
}

TEST_F(Chipfiles, BlankChipfileFailures) {
    // An existing target is refused and left as it was.
    dir.write("there.ecc", "x");
    EXPECT_FALSE(CreateBlankChipfile(ecu, &prompts, dir.file("there.ecc")));
    EXPECT_EQ(dir.read("there.ecc"), "x");
    // A path in a missing folder fails at open; the message quotes the path and the open error
    // code, which with the first refusal makes two messages.
    EXPECT_FALSE(CreateBlankChipfile(ecu, &prompts, dir.file("no/such/folder/x.ecc")));
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[1].text, "Tried to open the following file for reading:\n" +
                                            dir.file("no/such/folder/x.ecc") +
                                            "\nOpen failed with code 2");
    ASSERT_TRUE(CreateBlankChipfile(ecu, &prompts, dir.file("blank.ecc")));
    // A fresh blank chipfile here is 0x100 bytes of 0xFF.
    EXPECT_EQ(dir.read("blank.ecc"), std::string(0x100, '\xFF'));
}

TEST_F(Chipfiles, DownloadAndSendTuneFilesNeedAConnectedEcu) {
    // With the ECU disconnected, both commands return no targets and each shows one "No ECU
    // connected." message; no file is created.
    AddEcu("ECU").connected = false;
    EXPECT_TRUE(DownloadEcuToTuneFile(ecu, context, env, "ECU", dir.file("d.ecc")).targets.empty());
    EXPECT_TRUE(SendTuneFile(ecu, context, env, "ECU", dir.file("d.ecc")).targets.empty());
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[0].text, "No ECU connected.");
    EXPECT_FALSE(Exists(dir.file("d.ecc")));

    ecu.FindDevice("ECU")->connected = true;
    // FindDevice returns the base type, so the cast is needed to reach the FakeEcu fields.
    static_cast<FakeEcu*>(ecu.FindDevice("ECU"))->memory = Pattern(7);
    ASSERT_TRUE(DownloadEcuToTuneFile(ecu, context, env, "ECU", dir.file("d.ecc")).AllWritten());
    EXPECT_EQ(FileBytes("d.ecc"), Pattern(7));
}

TEST(TuneFileAdjustment, WhenItApplies) {
    // An all-zero image of 0x8000 bytes, so only the identifier and the marker decide.
    std::vector<std::uint8_t> image(0x8000, 0);
    struct Case {
        const char* id;
        bool applies;
    };
    const Case cases[] = {
        {"#921AB140", true},  {"#934xb200", true}, {"#921AB139", false}, {"#922AB140", false},
        {"#921BA140", false}, {"#921AB14", false}, {"#821AB140", false}, {"#921AB999x", true},
    };
    for (const Case& c : cases) EXPECT_EQ(TuneFileNeedsAdjustment(c.id, image), c.applies) << c.id;
    // The 'U' marker at kAdjustMarkerOffset means the image is already adjusted, so the same
    // identifier no longer applies.
    image[kAdjustMarkerOffset] = 'U';
    EXPECT_FALSE(TuneFileNeedsAdjustment("#921AB140", image));
    // A 0x1000-byte image is refused even with an identifier that applies to a full-size one.
    EXPECT_FALSE(TuneFileNeedsAdjustment("#921AB140", std::vector<std::uint8_t>(0x1000)));
}

TEST(TuneFileAdjustment, Rescales) {
    std::vector<std::uint8_t> image(0x8000, 0x77);
    // Each pair gives a cell value before and after; 0 and 65535 stay fixed, the values between
    // them move, and 1000 goes to 0.
    const std::pair<std::uint16_t, std::uint16_t> cells[] = {
        {0, 0}, {1000, 0}, {16384, 7373}, {32768, 31949}, {49152, 56525}, {65535, 65535}};
    for (std::size_t i = 0; i < std::size(cells); ++i) {
        // Cells are little-endian 16-bit values starting at offset 4096.
        image[4096 + 2 * i] = static_cast<std::uint8_t>(cells[i].first & 0xFF);
        image[4096 + 2 * i + 1] = static_cast<std::uint8_t>(cells[i].first >> 8);
    }
    ASSERT_TRUE(AdjustTuneFile(image));
    for (std::size_t i = 0; i < std::size(cells); ++i)
        EXPECT_EQ(image[4096 + 2 * i] | image[4096 + 2 * i + 1] << 8, cells[i].second) << i;
    EXPECT_EQ(image[kAdjustMarkerOffset], 'U');
    // The byte before the first cell and the byte at 6144 keep their 0x77, so the rescale leaves
    // both alone.
    EXPECT_EQ(image[4095], 0x77);
    EXPECT_EQ(image[6144], 0x77);
}

class TuneFiles : public ImageFixture {
  protected:
    // Uses the 0x8000-byte size that TuneFileNeedsAdjustment accepts, where 0x1000 bytes are
    // refused.
    TuneFiles() : ImageFixture(0x8000) {}
};

TEST_F(TuneFiles, AdjustedTuneFileIsAskedForAndWrittenBack) {
    FakeEcu& target = AddEcu("ECU");
    // The question is asked for #921AB150, as the first send shows.
    target.identifier = "#921AB150";
    std::vector<std::uint8_t> image = Pattern(0);
    std::copy_n("#921AB150", 9, image.begin());  // a calibration carries its identifier
    const std::string path = dir.write("t.ecc", std::string(image.begin(), image.end()));

    // No: nothing is sent and the file stays.
    prompts.answers = {MessageAnswer::No};
    TransferOutcome out = SendTuneFile(ecu, context, env, "ECU", path);
    ASSERT_EQ(out.targets.size(), 1u);
    EXPECT_EQ(out.targets[0].status, TargetStatus::Cancelled);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, kTuneAdjustText);
    EXPECT_TRUE(target.sentImages.empty());
    EXPECT_EQ(FileBytes("t.ecc"), image);

    // Yes: the file is adjusted on disk and the ECU gets the adjusted image.
    prompts.messages.clear();
    prompts.answers = {MessageAnswer::Yes};
    out = SendTuneFile(ecu, context, env, "ECU", path);
    ASSERT_TRUE(out.AllWritten());
    // The expected bytes come from running AdjustTuneFile on a copy of the original image.
    std::vector<std::uint8_t> adjusted = image;
    AdjustTuneFile(adjusted);
    EXPECT_EQ(FileBytes("t.ecc"), adjusted);
    // The ECU memory carries the marker too, which shows that it received the adjusted image.
    EXPECT_EQ(target.memory[kAdjustMarkerOffset], 'U');

    // Already adjusted: sent without the question.
    prompts.messages.clear();
    // The marker now in the file makes the identifier stop applying, so no question is asked.
    ASSERT_TRUE(SendTuneFile(ecu, context, env, "ECU", path).AllWritten());
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(FileBytes("t.ecc"), adjusted);
}

TEST_F(Chipfiles, BackupAndRestore) {
    // The store keeps its data in a file in the folder, so the recorded backup source can be read
    // back from disk below.
    SettingsStore store(dir.file("settings.ini"));
    env.settings = &store;
    const std::string a = AddChipfile("a.ecc", Pattern(1));
    const std::string b = AddChipfile("b.ecc", Pattern(2));
    const std::string backup = dir.file("cv5_backup.ecc");
    // The backup path here is cv5_backup.ecc in the temporary folder.
    EXPECT_EQ(BackupChipfilePath(env), backup);

    // Nothing to restore yet.
    EXPECT_FALSE(RestoreBackupChipfile(context, env, true));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, kNoBackup);

    // The warning names the backup chipfile; cancelling copies nothing.
    prompts.messages.clear();
    prompts.answers = {MessageAnswer::Cancel};
    // Cancel on the overwrite warning returns false before anything is copied.
    EXPECT_FALSE(BackupChipfile(ecu, context, env, a));
    EXPECT_EQ(prompts.messages[0].text,
              "THIS WILL OVERWRITE ALL DATA IN THE DEVICE:\nBACKUP CHIPFILE");
    EXPECT_FALSE(Exists(backup));

    // Twice: only the second copy is kept, and "Backup" names its file.
    ASSERT_TRUE(BackupChipfile(ecu, context, env, a, true));
    ASSERT_TRUE(BackupChipfile(ecu, context, env, b, true));
    // The second backup replaced the first: the file holds b's pattern.
    EXPECT_EQ(FileBytes("cv5_backup.ecc"), Pattern(2));
    std::string recorded;
    // A second store that reads the same file proves the path was saved to disk and not only held
    // in memory.
    SettingsStore reread(dir.file("settings.ini"));
    ASSERT_TRUE(LoadBackupPath(reread, recorded));
    EXPECT_EQ(recorded, dir.file("b.ecc"));

    // Restore puts the backup over the recorded file.
    dir.write("b.ecc", "changed");
    ASSERT_TRUE(RestoreBackupChipfile(context, env, true));
    EXPECT_EQ(FileBytes("b.ecc"), Pattern(2));

    // A copy that fails is reported, and "Backup" stays.
    env.workingDirectory = dir.file("missing-folder");
    prompts.messages.clear();
    EXPECT_FALSE(BackupChipfile(ecu, context, env, a, true));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text.rfind("The chipfile could not be copied", 0), 0u);
    // The recorded source is still b.ecc, from the last backup that succeeded.
    ASSERT_TRUE(LoadBackupPath(reread, recorded));
    EXPECT_EQ(recorded, dir.file("b.ecc"));
}

TEST_F(Chipfiles, OpenCloseAndDelete) {
    FakeEcu& e = AddEcu("ECU");
    (void)e;
    // A blank 0x100-byte chipfile written directly, without CreateBlankChipfile.
    const std::string path = dir.write("c.ecc", std::string(0x100, '\xFF'));
    ASSERT_TRUE(OpenChipfileCommand(ecu, context, env, path));
    EXPECT_EQ(prompts.messages.back().text, "This chipfile has been added to the open list.");
    // An opened chipfile is registered as a device named after its path in this form.
    const std::string name = "ChipFile Device [" + path + "]";
    ASSERT_NE(ecu.FindDevice(name), nullptr);
    EXPECT_FALSE(ecu.FindDevice(name)->isEcu);
    // Opening it again counts as success.
    std::string again;
    // again receives the name of the device that is already open.
    EXPECT_TRUE(OpenChipfile(ecu, context, env, again, path, true));
    EXPECT_EQ(again, name);
    // The chipfile was told where its PIN field lies.
    static_cast<CServicesDevice*>(ecu.FindDevice(name))->DoRequest("send pin code", "4321");
    EXPECT_EQ(ecu.FindDevice(name)->DoRequest("fetch pin code", ""), 4321);

    prompts.messages.clear();
    // A path with no file behind it fails with kCouldNotLoadChipfile.
    EXPECT_FALSE(OpenChipfile(ecu, context, env, again, dir.file("none.ecc"), true));
    EXPECT_EQ(prompts.messages.back().text, kCouldNotLoadChipfile);

    // Close leaves ECUs and files alone.
    EXPECT_EQ(CloseChipfiles(ecu, {"ECU", name, "nobody"}), 1);
    EXPECT_NE(ecu.FindDevice("ECU"), nullptr);
    EXPECT_EQ(ecu.FindDevice(name), nullptr);
    EXPECT_TRUE(Exists(path));

    // Delete asks, then removes the device and its file.
    ASSERT_TRUE(OpenChipfile(ecu, context, env, again, path, true));
    prompts.messages.clear();
    // The first confirmation gets No, so the first delete keeps everything; the second gets Yes.
    prompts.answers = {MessageAnswer::No, MessageAnswer::Yes};
    EXPECT_FALSE(DeleteChipfile(ecu, context, name));
    EXPECT_TRUE(Exists(path));
    EXPECT_TRUE(DeleteChipfile(ecu, context, name));
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(ecu.FindDevice(name), nullptr);
    EXPECT_EQ(prompts.messages[0].caption, "Delete ChipFile?");
    EXPECT_EQ(prompts.messages[0].text, "ARE YOU SURE YOU WANT TO DESTROY THIS CHIPFILE?");
}

TEST_F(Chipfiles, DefaultDataCopiesTheSetupsMaps) {
    // MAP_A: 4 cells of 2 bytes at 0x8010; MAP_B: 6 single-byte cells at 0x8020.
    auto a = std::make_unique<CORVData_Parameter>(&ecu);
    a->name = "MAP_A";
    // Both maps share one location; their addresses less 0x8000 give the file offsets 0x10 and
    // 0x20 checked below.
    a->location = 0x0100;
    a->address = 0x8010;
    a->numberOfCells = 4;
    a->bytesPerCell = 2;
    CORVData_Parameter* mapA = ecu.AppendParameter(std::move(a));
    auto b = std::make_unique<CORVData_Parameter>(&ecu);
    b->name = "MAP_B";
    b->location = 0x0100;
    b->address = 0x8020;
    b->numberOfCells = 6;
    b->bytesPerCell = 1;
    CORVData_Parameter* mapB = ecu.AppendParameter(std::move(b));
    auto setup = std::make_unique<CORVData_Setup>();
    setup->name = "Base";
    setup->source = "def.ecc";
    CORVData_SetupEntry whole;
    whole.parameter = mapA;
    CORVData_SetupEntry ranged;
    ranged.parameter = mapB;
    ranged.ranged = true;
    // Source cells 0-9 (clamped to 0-5) into target cells 3-4: two cells move.
    ranged.sourceFirst = 0;
    ranged.sourceLast = 9;
    // MAP_B has 6 cells, so 0-9 clamps to 0-5; the target range 3-4 takes two cells, so source
    // cells 0 and 1 land at bytes 0x23 and 0x24.
    ranged.targetFirst = 3;
    ranged.targetLast = 4;
    setup->entries = {whole, ranged};
    ecu.setups.push_back(std::move(setup));

    // A folder name relative to the working directory, where the default chipfile is looked up by
    // the setup's source name.
    env.defaultDataDirectory = "defaults";
    std::filesystem::create_directory(dir.file("defaults"));
    const std::vector<std::uint8_t> def = Pattern(3);
    dir.write("defaults/def.ecc", std::string(def.begin(), def.end()));
    // The target is all 0xFF, so every byte the copy leaves alone is still 0xFF.
    const std::string target = AddChipfile("t.ecc", std::vector<std::uint8_t>(0x100, 0xFF));

    prompts.answers = {MessageAnswer::Cancel};
    // Cancel on the overwrite question; the question lists each map of the setup after
    // kOverwriteMapsText.
    EXPECT_EQ(SetDefaultData(ecu, context, env, "Base", target), DefaultDataResult::Cancelled);
    EXPECT_EQ(prompts.messages[0].caption, "Overwrite Map Data?");
    EXPECT_EQ(prompts.messages[0].text, std::string(kOverwriteMapsText) + "\nMAP_A\nMAP_B");

    // Cleared so only this call's realtime stop and start are checked.
    realtime.log.clear();
    ASSERT_EQ(SetDefaultData(ecu, context, env, "Base", target, true), DefaultDataResult::Done);
    std::vector<std::uint8_t> want(0x100, 0xFF);
    // MAP_A is copied whole: 4 cells of 2 bytes make 8 bytes at 0x10.
    std::copy_n(def.begin() + 0x10, 8, want.begin() + 0x10);
    std::copy_n(def.begin() + 0x20, 2, want.begin() + 0x23);
    EXPECT_EQ(FileBytes("t.ecc"), want);
    // Realtime is stopped before the copy and started again after it.
    EXPECT_EQ(realtime.log, (std::vector<std::string>{"stop", "start"}));
    // The default chipfile is closed again; the pool holds no buffers.
    EXPECT_EQ(ecu.FindDevice(ChipfileDeviceName(dir.file("defaults/def.ecc"))), nullptr);
    EXPECT_EQ(ecu.bufferPool.Count(), 0u);

    prompts.messages.clear();
    // A folder with no def.ecc makes the default chipfile unavailable.
    env.defaultDataDirectory = "elsewhere";
    EXPECT_EQ(SetDefaultData(ecu, context, env, "Base", target, true),
              DefaultDataResult::NoDefaultChipfile);
    EXPECT_EQ(prompts.messages[0].text, "Couldn't open the default chipfile (def.ecc).");
}

TEST_F(Chipfiles, FileInformationByExtension) {
    std::vector<std::uint8_t> image(0x100, 0xFF);
    // The comment is stored NUL-terminated at 0xC0 and the identifier at offset 0.
    const std::string comment = "My tune\nline 2";
    std::copy(comment.begin(), comment.end(), image.begin() + 0xC0);
    image[0xC0 + comment.size()] = 0;
    const std::string id = "#510dm01a";
    std::copy(id.begin(), id.end(), image.begin());
    const std::string ecc = dir.write("x.ecc", std::string(image.begin(), image.end()));
    const std::string info = FileDialogInformation(ecc, &ecu.properties);
    // The size is shown in kb: 0x100 bytes is 256 / 1024 = 0.25. Lines come out with CRLF endings.
    EXPECT_NE(info.find("0.25 kb\r\n"), std::string::npos) << info;
    EXPECT_NE(info.find("My tune\r\nline 2\r\n#510dm01a\r\n"), std::string::npos) << info;
    EXPECT_NE(info.find(kChipfileHint), std::string::npos);
    EXPECT_EQ(info.find("READ only"), std::string::npos);
    ::chmod(ecc.c_str(), 0444);
    if (::geteuid() != 0) {
        EXPECT_EQ(FileDialogInformation(ecc, &ecu.properties).rfind("READ only", 0), 0u);
    }

    // Only the lines between [HISTORY] and [END HISTORY] are shown.
    const std::string ec2 =
        dir.write("c.ec2", "[PROPERTIES]\n[HISTORY]\nv1 first\nv2 second\n[END HISTORY]\nafter\n");
    const std::string history = FileDialogInformation(ec2, nullptr);
    EXPECT_NE(history.find("v1 first\r\nv2 second\r\n"), std::string::npos);
    EXPECT_EQ(history.find("after"), std::string::npos);

    // A .ecf file gets a fixed description whatever its content.
    const std::string ecf = dir.write("c.ecf", "x");
    EXPECT_NE(FileDialogInformation(ecf, nullptr).find("Calvora 4 configuration file.\r\nDo not"),
              std::string::npos);

    // The page title and description values are shown, each on its own line.
    const std::string page = dir.write("p.pge", "Page Title = Dash\nPage Description = Main\n");
    const std::string pageInfo = FileDialogInformation(page, nullptr);
    EXPECT_NE(pageInfo.find("Dash\r\nMain\r\n"), std::string::npos) << pageInfo;
    EXPECT_NE(pageInfo.find(kPageHint), std::string::npos);

    const std::string lsn = dir.write("s.lsn", "x");
    // The third argument supplies the summary for .lsn files; its newline comes out as CRLF.
    EXPECT_NE(FileDialogInformation(lsn, nullptr,
                                    [](const std::string&) { return std::string("summary\n"); })
                  .find("summary\r\n"),
              std::string::npos);
    // A file that does not exist gives an empty string.
    EXPECT_EQ(FileDialogInformation(dir.file("none.ecc"), nullptr), "");
}

}  // namespace
}  // namespace calvora::test
