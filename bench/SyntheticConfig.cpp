/*
 * Builds configuration texts with a chosen number of parameters, each text one string of
 * CRLF-ended lines in bracketed sections: properties, parameter prototypes in English and Deutsch,
 * numeric scales, string scales and parameter definitions. A parameter's kind follows its index
 * modulo ten, and the number of scales grows with the number of parameters. Map parameters name
 * only scales and lower-index parameters of the same text, so every reference resolves within it.
 * LargeEcuConfig adds chip comment properties, a display maximum per scale, ten three-state string
 * scales and longer prototype lines.
 */
#include "SyntheticConfig.h"

#include <cstdio>

namespace calvora::bench {

std::string SyntheticConfig(int parameters) {
    std::string out;
    // The reserve only sizes the first allocation from an estimate per parameter; out still grows
    // when the text is longer.
    out.reserve(static_cast<std::size_t>(parameters) * 400);
    char line[256];
    // Every line, section markers included, ends in CR LF; snprintf cuts a formatted line to the
    // buffer size less one, so line must stay larger than the longest line formatted into it.
    auto add = [&](const char* text) {
        out += text;
        out += "\r\n";
    };
    add("[PROPERTIES]");
    add("Chip Start = 10000");
    add("Chip Length = 8000");
    add("[end PROPERTIES]");

    // At least four scales whatever the count, so the fixed reference S00001 below always exists;
    // 100 parameters give 14 scales, S00000 to S00013.
    const int scales = parameters / 10 + 4;
    add("[PARAMETER PROTOTYPES]");
    for (const char* language : {"English", "Deutsch"}) {
        for (int i = 0; i < parameters; ++i) {
            // A header opens every 50 prototypes: 120 parameters give Sub 0, 1 and 2, all in Group
            // 0, since the group changes every 500.
            if (i % 50 == 0) {
                std::snprintf(line, sizeof line, "[%s|Group %d|Sub %d]", language, i / 500, i / 50);
                add(line);
            }
            std::snprintf(line, sizeof line, "P%06d, %s title %d, , Information about parameter %d",
                          i, language, i, i);
            add(line);
        }
    }
    add("[end PARAMETER PROTOTYPES]");

    add("[NUMERIC SCALES]");
    for (int s = 0; s < scales; ++s) {
        std::snprintf(line, sizeof line, "[S%05d]", s);
        add(line);
        add("Units = rpm");
        add("Scale Minimum = 0");
        std::snprintf(line, sizeof line, "Scale Maximum = %d.25", 100 + s);
        add(line);
        std::snprintf(line, sizeof line, "Scale Points = %d", 8 + s % 9);
        add(line);
        add("Display Minimum = 0");
    }
    add("[end NUMERIC SCALES]");
    add("[STRING SCALES]");
    add("[ONOFF]");
    add("Number of States = 2");
    add("Colour Coded = FALSE");
    add("English, Off, 01, 00");
    add("English, On, 01, 01");
    add("[end STRING SCALES]");

    add("[PARAMETER DEFINITIONS]");
    for (int i = 0; i < parameters; ++i) {
        std::snprintf(line, sizeof line, "[P%06d]", i);
        add(line);
        // Kinds 0-4 are live values, 5 and 6 one-dimensional settings (ONOFF or S00001), 7-9 maps,
        // so a full block of ten has five, two and three of each.
        const int kind = i % 10;
        if (kind < 5) {  // live value
            std::snprintf(line, sizeof line, "address = %04X", i & 0xFFFF);
            add(line);
            add("bytes per cell = 2");
            std::snprintf(line, sizeof line, "0 = S%05d", i % scales);
            add(line);
        } else if (kind < 7) {  // scalar or break-point table
            add("number of dimensions = 1");
            add("page = 1");
            std::snprintf(line, sizeof line, "address = %04X", (i * 2) & 0xFFFF);
            add(line);
            add("number of cells = 16");
            add(kind == 5 ? "0 = ONOFF" : "0 = S00001");
        } else {  // map over two axes sharing index maps and live axis parameters
            // Scale points run from 8 to 16, so the cell count, the product of the two axis
            // scales' points, lies between 64 and 256; with 14 scales, i = 7 gives s1 = 49 % 14 =
            // 7 and s2 = 91 % 14 = 7, hence 15 × 15 = 225 cells.
            const int s1 = (i * 7) % scales, s2 = (i * 13) % scales;
            const int points1 = 8 + s1 % 9, points2 = 8 + s2 % 9;
            add("number of dimensions = 3");
            add("page = 1");
            std::snprintf(line, sizeof line, "address = %04X", (i * 4) & 0xFFFF);
            add(line);
            std::snprintf(line, sizeof line, "number of cells = %d", points1 * points2);
            add(line);
            std::snprintf(line, sizeof line, "0 = S%05d", i % scales);
            add(line);
            std::snprintf(line, sizeof line, "1 = S%05d", s1);
            add(line);
            std::snprintf(line, sizeof line, "2 = S%05d", s2);
            add(line);
            // Axes, index and main value point into the map's own block of ten: base + 0, + 1 and
            // + 2 are live values and base + 6 the S00001 setting, all below the map's index
            // because maps are kinds 7 to 9.
            std::snprintf(line, sizeof line, "parameter 1 = P%06d", (i / 10) * 10);
            add(line);
            std::snprintf(line, sizeof line, "parameter 2 = P%06d", (i / 10) * 10 + 1);
            add(line);
            std::snprintf(line, sizeof line, "index 1 = P%06d", (i / 10) * 10 + 6);
            add(line);
            std::snprintf(line, sizeof line, "main = P%06d", (i / 10) * 10 + 2);
            add(line);
        }
    }
    add("[end PARAMETER DEFINITIONS]");
    return out;
}

// Same layout as SyntheticConfig, with one map in ten, one scale per twenty parameters and longer
// prototype lines; 1000 parameters give 51 scales.
std::string LargeEcuConfig(int parameters) {
    std::string out;
    out.reserve(static_cast<std::size_t>(parameters) * 200);
    char line[320];
    auto add = [&](const char* text) {
        out += text;
        out += "\r\n";
    };
    add("[PROPERTIES]");
    add("Chip Start = 10000");
    add("Chip Length = 8000");
    add("Chip Comment Start = 17C00");
    add("Chip Comment Length = 100");
    add("[end PROPERTIES]");

    // At least one scale, so the modulo by scales below never divides by zero.
    const int scales = parameters / 20 + 1;
    add("[PARAMETER PROTOTYPES]");
    for (const char* language : {"English", "Deutsch"}) {
        for (int i = 0; i < parameters; ++i) {
            if (i % 200 == 0) {
                std::snprintf(line, sizeof line, "[%s|Group %d|Block %d]", language, i / 2000,
                              i / 200);
                add(line);
            }
            std::snprintf(line, sizeof line,
                          "P%06d, %s title of %d, T%d, Information on parameter %d in %s",
                          i, language, i, i % 97, i, language);
            add(line);
        }
    }
    add("[end PARAMETER PROTOTYPES]");

    add("[NUMERIC SCALES]");
    for (int s = 0; s < scales; ++s) {
        std::snprintf(line, sizeof line, "[S%05d]", s);
        add(line);
        add("Units = rpm");
        add("Scale Minimum = 0");
        std::snprintf(line, sizeof line, "Scale Maximum = %d.25", 100 + s);
        add(line);
        std::snprintf(line, sizeof line, "Scale Points = %d", 8 + s % 9);
        add(line);
        add("Display Minimum = 0");
        add("Display Maximum = 100");
    }
    add("[end NUMERIC SCALES]");

    add("[STRING SCALES]");
    for (int s = 0; s < 10; ++s) {
        std::snprintf(line, sizeof line, "[STATES%d]", s);
        add(line);
        add("Number of States = 3");
        add("Colour Coded = FALSE");
        for (const char* language : {"English", "Deutsch"}) {
            for (int v = 0; v < 3; ++v) {
                std::snprintf(line, sizeof line, "%s, State %d of %d, 01, %02X", language, v, s, v);
                add(line);
            }
        }
    }
    add("[end STRING SCALES]");

    add("[PARAMETER DEFINITIONS]");
    for (int i = 0; i < parameters; ++i) {
        std::snprintf(line, sizeof line, "[P%06d]", i);
        add(line);
        const int kind = i % 10;
        // A kind 9 parameter sits at offset 9 of its block, so i - 9, i - 8 and i - 7 are that
        // block's live values of kinds 0, 1 and 2, and i - 3 its kind 6 numeric setting; all exist
        // because i is at least 9.
        if (kind == 9) {  // a map over two axes
            const int s1 = (i * 7) % scales, s2 = (i * 13) % scales;
            const int points1 = 8 + s1 % 9, points2 = 8 + s2 % 9;
            add("number of dimensions = 3");
            add("page = 1");
            std::snprintf(line, sizeof line, "address = %04X", (i * 4) & 0xFFFF);
            add(line);
            std::snprintf(line, sizeof line, "number of cells = %d", points1 * points2);
            add(line);
            std::snprintf(line, sizeof line, "0 = S%05d", i % scales);
            add(line);
            std::snprintf(line, sizeof line, "1 = S%05d", s1);
            add(line);
            std::snprintf(line, sizeof line, "2 = S%05d", s2);
            add(line);
            std::snprintf(line, sizeof line, "parameter 1 = P%06d", i - 9);
            add(line);
            std::snprintf(line, sizeof line, "parameter 2 = P%06d", i - 8);
            add(line);
            std::snprintf(line, sizeof line, "index 1 = P%06d", i - 3);
            add(line);
            std::snprintf(line, sizeof line, "main = P%06d", i - 7);
            add(line);
        } else if (kind < 5) {  // live value
            std::snprintf(line, sizeof line, "address = %04X", i & 0xFFFF);
            add(line);
            add("bytes per cell = 2");
            std::snprintf(line, sizeof line, "0 = S%05d", i % scales);
            add(line);
        } else {  // 1-D setting
            add("page = 1");
            std::snprintf(line, sizeof line, "address = %04X", (i * 2) & 0xFFFF);
            add(line);
            // i % 10 equals kind here, so every kind 5 parameter uses STATES5, while kinds 6 to 8
            // take a numeric scale.
            if (kind == 5) {
                std::snprintf(line, sizeof line, "0 = STATES%d", i % 10);
            } else {
                std::snprintf(line, sizeof line, "0 = S%05d", i % scales);
            }
            add(line);
        }
    }
    add("[end PARAMETER DEFINITIONS]");
    return out;
}

}  // namespace calvora::bench
