#pragma once
// Reading a mapping session into a map: each hit's axis inputs give the map's site (the break
// point nearest on each axis), the hit's trim value is the value for that site, several hits on
// one site are averaged, and all sites are written as one edit of the map editor (one undo
// command; the write path rounds and clamps each value).

#include <string>
#include <vector>

#include "datawindows/EditorModel.h"
#include "mapping/SessionFile.h"

namespace calvora {

struct SessionImportOutcome {
    bool read = false;     // the file could be read as a mapping session
    int hits = 0;          // data blocks in the file
    int placed = 0;        // hits that found a site and a value
    int sites = 0;         // sites written
    EditOutcome edit;      // the edit's result (Unchanged when no site was written)
};

// The names a session gives the map's inputs and its value: the titles of the axis inputs as
// the map's definition names them, and the title of its trim parameter.
struct SessionImportNames {
    std::string columnInput, rowInput, value;
};
SessionImportNames ImportNamesFor(const CORVData_Parameter& map);

SessionImportOutcome PlaceSessionHits(CEditorModel& model, const std::vector<MappingSessionHit>& hits,
                                      const SessionImportNames& names);
SessionImportOutcome ImportSessionIntoMap(CEditorModel& model, const std::string& path);

// What the map editor says when a session gives the map nothing.
inline constexpr const char* kNothingImportedText =
    "The mapping session holds no hits for this map.";

}  // namespace calvora
