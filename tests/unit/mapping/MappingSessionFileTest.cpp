// The mapping session file as the recorder writes it (byte for byte, on a manual clock) and as
// the readers take it back, hostile input included.

#include <gtest/gtest.h>

#include <clocale>
#include <ctime>
#include <fstream>

#include "mapping/SessionFile.h"
#include "platform/AtomicFile.h"
#include "unit/mapping/MappingSessionFixture.h"

namespace calvora::test {
namespace {

// Reads a whole file and records a failed read as a test failure naming the path; it returns
// whatever bytes were read.
std::string Slurp(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(path, bytes)) << path;
    return bytes;
}

TEST(MappingSessionFileTest, TimeMarksAreNotPadded) {
    const struct {
        std::uint32_t ms;
        const char* mark;
    } cases[] = {
        {0, "+0:0:0.0"},           {5200, "+0:0:5.200"},    {65030, "+0:1:5.30"},
        {3600000, "+1:0:0.0"},     {3599999, "+0:59:59.999"}, {90061001, "+25:1:1.1"},
        {4294967295u, "+1193:2:47.295"},
    };
    // Worked examples: 65030 ms is 1 min, 5 s and 30 ms, written +0:1:5.30 rather than 5.030.
    // 90061001 ms is 25 h plus 61001 ms, giving +25:1:1.1, so hours do not wrap at 24. The largest
    // 32-bit count, 4294967295, is 1193 h with 167295 ms left over, giving +1193:2:47.295.
    for (const auto& c : cases) EXPECT_EQ(MappingTimeMark(c.ms), c.mark) << c.ms;
}

class MappingSessionRecorderTest : public MappingSessionTestBase {
  protected:
    // Day and month names follow the machine's language.
    std::string StartDate() {
        // The date is taken from the manual clock's local time, the same moment the recorder
        // writes as Start Date.
        const std::tm t = clock.localTime();
        char text[64];
        // strftime returns the number of characters it wrote, so the string holds exactly the
        // formatted text.
        return std::string(text, std::strftime(text, sizeof text, "%A %d %B, %Y", &t));
    }
};

TEST_F(MappingSessionRecorderTest, GoldenFileOfTwoHits) {
    // The logger reads parameters through the fixture's ECU and takes its live cells from the
    // fake, so the test sets values directly.
    CORVDataLogger logger(&ecu, clock, &live);
    logger.AddMap("Maps", "Fuel Map");
    ASSERT_EQ(logger.RegisterParameter("ECU", "Live Data", "Engine Speed", kTemplateMapping), 0);
    // Idle Switch is registered as an extra parameter, so the header counts it as auxiliary and
    // lists it after both mapping parameters.
    ASSERT_EQ(logger.RegisterParameter("ECU", "Live Data", "Idle Switch", kTemplateExtra), 0);
    ASSERT_EQ(logger.RegisterParameter("ECU", "Live Data", "Manifold Pressure", kTemplateMapping),
              0);
    EXPECT_EQ(logger.ParameterCount(), 3u);

    const std::string path = dir.file("CV_1.log");
    // SetStartTime fixes the Start Time and the zero point of the elapsed marks. The clock already
    // reads 1000 here, so the first hit, 5200 later, is marked +0:0:5.200.
    logger.SetStartTime();
    std::string error;
    ASSERT_TRUE(logger.WriteHeader(path, "Dyno, day 1", "ZarIru", kTemplateAllKinds, error))
        << error;
    logger.BeginRecording();
    // BeginRecording subscribes to the live values; StopRecording unsubscribes further down.
    EXPECT_TRUE(live.subscribed);

    live.Set("RT_ENGINESPEED", 3000);
    live.Set("RT_MAP_KPA", 100);
    live.Set("RT_IDLE_SWITCH", 1);
    clock.advance(5200);
    ASSERT_TRUE(logger.RecordHit(error)) << error;
    live.Set("RT_ENGINESPEED", 4500);
    live.Set("RT_IDLE_SWITCH", 0);
    // Advancing by the difference puts the second hit 65030 ms after the start, which is written
    // +0:1:5.30.
    clock.advance(65030 - 5200);
    ASSERT_TRUE(logger.RecordHit(error)) << error;

    // In this file the lines of each block come in name order, not registration order. The Idle
    // Switch raw values 1 and 0 are written as On and Off, and Manifold Pressure keeps its last
    // value, 100, in the second block.
    const std::string expected =
        std::string("# ----------------------------------\r\n") +
        "# Calvora5 LOG Data File\r\n"
        "#  \r\n"
        "# Built by Version 5.100\r\n"
        "# Editing manually may corrupt data\r\n"
        "# ----------------------------------\r\n"
        " \r\n"
        "[General]\r\n"
        " \r\n"
        "Description = Dyno, day 1\r\n"
        "Strategy = ZarIru\r\n"
        "Start Date = " + StartDate() + "\r\n"
        "Start Time = 09:30:05\r\n"
        "Mapping Parameters = 2\r\n"
        "Auxillary Parameters = 1\r\n"
        "Maps Mapped = 1\r\n"
        " \r\n"
        "[Maps]\r\n"
        " \r\n"
        "Map = Maps|Fuel Map\r\n"
        " \r\n"
        "[Parameters]\r\n"
        " \r\n"
        "Parameter = Live Data|Engine Speed\r\n"
        "Parameter = Live Data|Manifold Pressure\r\n"
        "Parameter = Live Data|Idle Switch\r\n"
        " \r\n"
        "[Data]\r\n"
        " \r\n"
        "[+0:0:5.200]\r\n"
        "Engine Speed = 3000.0000\r\n"
        "Idle Switch = On\r\n"
        "Manifold Pressure = 100.0000\r\n"
        "[End]\r\n"
        " \r\n"
        "[+0:1:5.30]\r\n"
        "Engine Speed = 4500.0000\r\n"
        "Idle Switch = Off\r\n"
        "Manifold Pressure = 100.0000\r\n"
        "[End]\r\n"
        " \r\n";
    // Every block is on disk while the file is still open.
    EXPECT_EQ(Slurp(path), expected);
    // Each hit records one entry per parameter, so two hits of three parameters give six entries.
    ASSERT_EQ(logger.Records().size(), 6u);
    // Index 3 is the first entry of the second hit, Engine Speed at 4500. Its tick is the
    // fixture's starting 1000 plus the 65030 advanced since.
    EXPECT_EQ(logger.Records()[3].raw, 4500u);
    EXPECT_EQ(logger.Records()[3].tick, 1000u + 65030u);

    logger.StopRecording();
    logger.CloseFile();
    EXPECT_FALSE(live.subscribed);
    // Stopping and closing add nothing to the file.
    EXPECT_EQ(Slurp(path), expected);

    // And it reads back.
    CORVDataLogger reader(nullptr, clock);
    // 0 here means the header could be read.
    ASSERT_EQ(reader.ReadHeader(path), 0);
    EXPECT_EQ(reader.Description(), "Dyno, day 1");
    EXPECT_EQ(reader.Strategy(), "ZarIru");
    EXPECT_EQ(reader.StartDate(), StartDate());
    EXPECT_EQ(reader.StartTime(), "09:30:05");
    EXPECT_EQ(reader.ParameterCount(), 3u);
    EXPECT_EQ(reader.MapCount(), 1u);
    // Lists come back as newline-terminated lines in header order, with the mapping parameters
    // before the auxiliary one.
    const MappingSessionLists lists = reader.ReadLists(path);
    EXPECT_EQ(lists.maps, "Maps|Fuel Map\n");
    EXPECT_EQ(lists.parameters,
              "Live Data|Engine Speed\nLive Data|Manifold Pressure\nLive Data|Idle Switch\n");
    // Hits are parsed back from the text. The mark +0:1:5.30 reads back as 65030 ms, and Find
    // returns null for a name the block lacks.
    const std::vector<MappingSessionHit> hits = ReadMappingSessionHits(Slurp(path));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[1].elapsedMs, 65030u);
    ASSERT_NE(hits[1].Find("Idle Switch"), nullptr);
    EXPECT_EQ(*hits[1].Find("Idle Switch"), "Off");
    EXPECT_EQ(*hits[0].Find("Manifold Pressure"), "100.0000");
}

TEST_F(MappingSessionRecorderTest, ValuesIgnoreTheNumericLocale) {
    // Under a locale with a decimal comma the values keep their point.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    // The test is skipped on machines without the German locale installed.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale";
    CORVDataLogger logger(&ecu, clock, &live);
    ASSERT_EQ(logger.RegisterParameter("ECU", "Live Data", "Lambda", kTemplateMapping), 0);
    std::string error;
    ASSERT_TRUE(logger.WriteHeader(dir.file("l.log"), "", "ZarIru", kTemplateAllKinds, error));
    logger.BeginRecording();
    // Only the decimal separator in the written value is checked, not the number itself.
    live.Set("RT_LAMBDA", 128);
    ASSERT_TRUE(logger.RecordHit(error));
    // The original numeric locale is restored once the hit is on disk.
    std::setlocale(LC_NUMERIC, saved.c_str());
    const auto hits = ReadMappingSessionHits(Slurp(dir.file("l.log")));
    ASSERT_EQ(hits.size(), 1u);
    const std::string value = *hits[0].Find("Lambda");
    EXPECT_NE(value.find('.'), std::string::npos) << value;
    EXPECT_EQ(value.find(','), std::string::npos) << value;
}

TEST_F(MappingSessionRecorderTest, RegistrationResults) {
    CORVDataLogger none(nullptr, clock, &live);
    // 1 is returned when the logger has no ECU in which to look the parameter up.
    EXPECT_EQ(none.RegisterParameter("ECU", "Live Data", "Engine Speed", kTemplateMapping), 1);

    // Opens a chipfile device named Tune over a blank image; a row below uses it to show that a
    // chipfile has no live values.
    ASSERT_EQ(ecu.OpenChipfileDevice("Tune", dir.write("t.ecc", std::string(0x8000, '\0'))), 0);
    CORVDataLogger logger(&ecu, clock, &live);
    const struct {
        const char* device;
        const char* group;
        const char* name;
        std::uint16_t kind;
        int result;
    } cases[] = {
        {"ECU", "Live Data", "Engine Speed", kTemplateMapping, 0},
        // The same axis input from a second window on the same device.
        {"ECU", "Live Data", "Engine Speed", kTemplateMapping, 5},
        // The same parameter as an extra parameter is another registration.
        {"ECU", "Live Data", "Engine Speed", kTemplateExtra, 0},
        {"Nowhere", "Live Data", "Engine Speed", kTemplateMapping, 2},
        {"ECU", "Live Data", "No Such Thing", kTemplateMapping, 2},
        // A map is no plain live value, and a chipfile has none.
        {"ECU", "Fuel|Maps", "Fuel Map", kTemplateMapping, 3},
        {"Tune", "Live Data", "Engine Speed", kTemplateMapping, 3},
    };
    // Each row runs against the registrations made by the rows before it, so the duplicate result,
    // 5, depends on the first row having succeeded.
    for (const auto& c : cases)
        EXPECT_EQ(logger.RegisterParameter(c.device, c.group, c.name, c.kind), c.result)
            << c.device << " " << c.name << " " << c.kind;
    live.refuse = true;
    // When the live-value source refuses to make a cell, registration returns 6 and adds nothing.
    // That leaves the two registrations of Engine Speed.
    EXPECT_EQ(logger.RegisterParameter("ECU", "Live Data", "Lambda", kTemplateMapping), 6);
    EXPECT_EQ(logger.ParameterCount(), 2u);

    // Unregistering by mask removes the first match only, and gives its live cells back.
    logger.UnregisterParameter("ECU", "Live Data", "Engine Speed", kTemplateExtra);
    ASSERT_EQ(logger.Parameters().size(), 1u);
    EXPECT_EQ(logger.Parameters()[0].kind, kTemplateMapping);
    EXPECT_EQ(live.released.size(), 1u);
    // DropParameters removes the remaining registration and releases its cell too, which brings
    // the released count to two.
    logger.DropParameters();
    EXPECT_EQ(logger.ParameterCount(), 0u);
    EXPECT_EQ(live.released.size(), 2u);
}

TEST_F(MappingSessionRecorderTest, ExtraParametersAndTheHeaderKindMask) {
    CORVDataLogger logger(&ecu, clock, &live);
    ASSERT_EQ(logger.RegisterParameter("ECU", "Live Data", "Lambda", kTemplateExtra), 0);
    ASSERT_EQ(logger.RegisterParameter("ECU", "Live Data", "Engine Speed", kTemplateMapping), 0);
    std::vector<std::string> shown, keys;
    // Extra parameters are listed twice over: as shown text joining group and name with " - ", and
    // as a key joining them with '|'.
    logger.ListExtraParameters(shown, keys);
    EXPECT_EQ(shown, std::vector<std::string>{"Live Data - Lambda"});
    EXPECT_EQ(keys, std::vector<std::string>{"Live Data|Lambda"});

    std::string error;
    // The kind mask kTemplateMapping keeps the extra Lambda out of the header, giving zero
    // auxiliary parameters and no mention of it.
    ASSERT_TRUE(logger.WriteHeader(dir.file("m.log"), "d", "ZarirEde", kTemplateMapping, error));
    const std::string text = Slurp(dir.file("m.log"));
    EXPECT_NE(text.find("Mapping Parameters = 1\r\nAuxillary Parameters = 0\r\n"),
              std::string::npos);
    EXPECT_EQ(text.find("Lambda"), std::string::npos);
}

TEST_F(MappingSessionRecorderTest, OnChangeBlocksOnlyWhileRecording) {
    CORVDataLogger logger(&ecu, clock, &live);
    // Lambda is registered to be recorded when it changes rather than on a hit.
    ASSERT_EQ(logger.RegisterParameter("ECU", "Live Data", "Lambda", kTemplateOnChange), 0);
    ASSERT_EQ(logger.RegisterParameter("ECU", "Live Data", "Engine Speed", kTemplateMapping), 0);
    std::string error;
    ASSERT_TRUE(logger.WriteHeader(dir.file("c.log"), "", "ZarIru", kTemplateAllKinds, error));
    const CORVData_RawBlob* lambda = live.byName.at("RT_LAMBDA");
    logger.MarkChanged(lambda);
    // Before BeginRecording a marked change is dropped, yet RecordChanges still reports success.
    EXPECT_TRUE(logger.RecordChanges());
    EXPECT_TRUE(logger.Records().empty());  // not recording yet

    logger.BeginRecording();
    logger.MarkChanged(lambda);
    clock.advance(250);
    // 250 ms after recording began, the change becomes one block that holds only Lambda, not the
    // mapping parameter.
    ASSERT_TRUE(logger.RecordChanges());
    ASSERT_EQ(logger.Records().size(), 1u);
    // The mark is cleared once it is written, so a second call writes nothing.
    EXPECT_TRUE(logger.RecordChanges());  // nothing changed since
    EXPECT_EQ(logger.Records().size(), 1u);
    // While the logger is paused, marked changes are not written.
    logger.SetPaused(true);
    logger.MarkChanged(lambda);
    EXPECT_TRUE(logger.RecordChanges());
    EXPECT_EQ(logger.Records().size(), 1u);

    const auto hits = ReadMappingSessionHits(Slurp(dir.file("c.log")));
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].elapsedMs, 250u);
    ASSERT_EQ(hits[0].lines.size(), 1u);
    EXPECT_EQ(hits[0].lines[0].name, "Lambda");
}

TEST_F(MappingSessionRecorderTest, WriteFailuresAreReported) {
    CORVDataLogger logger(&ecu, clock, &live);
    ASSERT_EQ(logger.RegisterParameter("ECU", "Live Data", "Engine Speed", kTemplateMapping), 0);
    std::string error;
    EXPECT_FALSE(logger.WriteHeader(dir.file("missing/x.log"), "", "ZarIru", kTemplateAllKinds,
                                    error));
    // The failed open is reported with a message naming the file it tried to open.
    EXPECT_NE(error.find("Tried to open the following file for writing:"), std::string::npos);
    logger.BeginRecording();
    error.clear();
    // Recording still starts without an open file, and each hit then fails with an error text.
    EXPECT_FALSE(logger.RecordHit(error));  // no file: the hit is not on disk
    EXPECT_FALSE(error.empty());

    // A full device: every block fails and says so.
    if (std::ifstream("/dev/full").good()) {
        ASSERT_TRUE(logger.WriteHeader("/dev/full", "", "ZarIru", kTemplateAllKinds, error) ==
                    false);
        EXPECT_NE(error.find("could not be written"), std::string::npos) << error;
    }
}

TEST(MappingSessionReaderTest, HostileAndDamagedFiles) {
    // A header whose counts are absurd is shown clamped, not trusted.
    const MappingSessionInfo huge = ReadMappingSessionInfo(
        "[General]\r\nMapping Parameters = 99999999999999\r\nAuxillary Parameters = -5\r\n"
        "Maps Mapped = 3000000000\r\n");
    EXPECT_TRUE(huge.hasTokens);
    EXPECT_EQ(huge.parameterCount, 0x7FFFFFFF);
    EXPECT_EQ(huge.mapCount, 0x7FFFFFFF);

    EXPECT_FALSE(ReadMappingSessionInfo("").hasTokens);
    // All four section tags, [General], [Maps], [Parameters] and [Data], are required; three are
    // not enough.
    EXPECT_FALSE(IsMappingSession("[General]\r\n[Maps]\r\n[Parameters]\r\n"));
    EXPECT_TRUE(IsMappingSession("[General]\r\n[Maps]\r\n[Parameters]\r\n[Data]\r\n"));

    // A block cut off by a crash keeps its lines; marks that do not parse open no block.
    const auto hits = ReadMappingSessionHits(
        "[General]\r\n[Data]\r\n[+0:0:1.5]\r\nA = 1\r\n[End]\r\n[+x:0:1.0]\r\nB = 2\r\n"
        "[+0:0:99999999999999999999.0]\r\nC = 3\r\n[+0:0:2.0]\r\nA = 2\r\n");
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].elapsedMs, 1005u);
    EXPECT_EQ(hits[1].elapsedMs, 2000u);
    EXPECT_EQ(*hits[1].Find("A"), "2");
    EXPECT_EQ(hits[1].Find("B"), nullptr);
}

}  // namespace
}  // namespace calvora::test
