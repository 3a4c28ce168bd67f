/*
 * Reads and writes a page description file and maps the page's grid onto a client rectangle.
 * PageReader walks the tokens as a small state machine over blocks (page, panel, watch, shortcut,
 * line), building panels, watches and shortcuts as their end tags arrive. It holds lines back
 * until every token is read, then ties each connector end to a panel or shortcut by grid position.
 * PageWriter emits the same keys in a fixed order, writing connector ends from the current places
 * of the items they point at. The editing methods keep the connectors' raw pointers in step with
 * the page's owned items.
 */
#include "pages/PageManager.h"

#include <algorithm>
#include <charconv>

#include "config/Configuration.h"
#include "config/Parameter.h"
#include "pages/PageFileKeys.h"
#include "platform/FileTokeniser.h"
#include "platform/Numbers.h"
#include "platform/Text.h"

namespace calvora {

// Below 1 gives 1 and above 65535 gives 65535: 0 gives 1, 70000 gives 65535, 640 stays 640.
std::uint16_t ClampGridSize(std::int64_t value) {
    if (value < 1) return 1;
    return static_cast<std::uint16_t>(std::min<std::int64_t>(value, 0xFFFF));
}

namespace {

using Token = CORVFileToken;

// Negative grid coordinates become 0, so "-3" reads as 0.
std::int32_t GridValue(const std::string& text) {
    return std::max<std::int32_t>(0, ParseLeadingInt32(text));
}

// "Anchored", "Grouped" …: true only for "TRUE".
bool Flag(const std::string& text) {
    // Case matters: "True" or "true" read as false.
    return text == "TRUE";
}

// A parameter found by the panel's tag, or by class (group), title and address.
const CORVData_Parameter* PanelParameter(const CORVConfiguration& c, const CORVData_View& v) {
    // namedByTag is worked out by PanelKey after every key, so here it reflects the panel's final
    // keys.
    if (v.namedByTag) return c.FindParameter(v.tag);
    return c.FindParameter(v.className, v.title);
}

// Walks the tokens: each key with its value, and the tags that open and close blocks.
class PageReader {
  public:
    // The page and the missing string are held by reference and filled in place. A null
    // configuration skips the parameter check, and every panel is kept.
    PageReader(CORVPageManager& page, const CORVConfiguration* configuration, std::string& missing)
        : m_page(page), m_configuration(configuration), m_missing(missing) {}

    void Read(const std::vector<Token>& tokens) {
        // Only a variable tag directly followed by variable data forms a key; the data token is
        // consumed with it. Comments, blank lines and lone tags or data are skipped.
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const Token& t = tokens[i];
            if (t.is(Token::Tag)) {
                OnTag(t.text());
            } else if (t.is(Token::VariableTag) && i + 1 < tokens.size() &&
                       tokens[i + 1].is(Token::VariableData)) {
                OnKey(t.text(), tokens[++i].text());
            }
        }
        // Resolving after the loop lets a line name a panel or shortcut that appears later in the
        // file.
        ResolveConnectors();
    }

  private:
    // Decides which record a key belongs to, so "Tag", "Type" or "Display" fill different fields
    // in different blocks.
    enum class Block { Page, Panel, Watch, Shortcut, Line };

    void OnTag(const std::string& tag) {
        using namespace page_keys;
        // A second "Start Panel" before "End Panel" replaces the open panel, which is then
        // discarded.
        if (tag == kStartPanel) {
            m_panel = std::make_unique<CORVData_View>();
            m_block = Block::Panel;
        } else if (tag == kEndPanel) {
            FinishPanel();
        } else if (tag == kStartWatch && m_panel) {
            m_watch = std::make_unique<CORVData_Watch>();
            m_block = Block::Watch;
        } else if (tag == kEndWatch && m_watch) {
            // The watch is copied into the panel, and key handling returns to the panel.
            m_panel->watches.push_back(*m_watch);
            m_watch.reset();
            m_block = Block::Panel;
        } else if (tag == kStartShortcut) {
            m_shortcut = std::make_unique<CORVData_ShortCut>();
            m_block = Block::Shortcut;
        } else if (tag == kEndShortcut && m_shortcut) {
            m_page.shortcuts.push_back(std::move(m_shortcut));
            m_block = Block::Page;
        } else if (tag == kStartLine) {
            m_line = std::make_unique<PendingLine>();
            m_block = Block::Line;
        } else if (tag == kEndLine && m_line) {
            m_lines.push_back(std::move(*m_line));
            m_line.reset();
            m_block = Block::Page;
        }
    }

    void FinishPanel() {
        // A watch without its "End Watch" is dropped.
        m_watch.reset();
        m_block = Block::Page;
        // An "End Panel" with no open panel still closes any open watch and returns to page keys.
        if (!m_panel) return;
        std::unique_ptr<CORVData_View> panel = std::move(m_panel);
        if (m_configuration) {
            const CORVData_Parameter* p = PanelParameter(*m_configuration, *panel);
            if (!p) {
                // For example, a panel named by class and title whose title is "Pump" adds
                // "Pump\n". The page is marked modified, so a save rewrites the file without the
                // panel.
                m_missing += (panel->namedByTag ? panel->tag : panel->title) + "\n";
                m_page.modified = true;
                return;
            }
            // Saving names the parameter by its tag, whichever way the file named it.
            panel->tag = p->name;
            panel->namedByTag = true;
        }
        m_page.panels.push_back(std::move(panel));
    }

    void OnKey(const std::string& key, const std::string& value) {
        switch (m_block) {
            case Block::Page:
                PageKey(key, value);
                break;
            case Block::Panel:
                // Block::Panel is set only together with a new panel, so m_panel is set whenever
                // this runs.
                PanelKey(*m_panel, key, value);
                break;
            case Block::Watch:
                WatchKey(*m_watch, key, value);
                break;
            case Block::Shortcut:
                ShortcutKey(*m_shortcut, key, value);
                break;
            case Block::Line:
                LineKey(*m_line, key, value);
                break;
        }
    }

    void PageKey(const std::string& key, const std::string& value) {
        using namespace page_keys;
        // Keys not listed here are ignored.
        if (key == kPageTitle) m_page.title = value;
        else if (key == kPageDescription) m_page.description = value;
        else if (key == kGridWidth) m_page.gridWidth = ClampGridSize(ParseLeadingInt(value));
        else if (key == kGridHeight) m_page.gridHeight = ClampGridSize(ParseLeadingInt(value));
        else if (key == kBackground) m_page.background = value;
    }

    static void PanelKey(CORVData_View& v, const std::string& key, const std::string& value) {
        using namespace page_keys;
        if (key == kTag) {
            v.tag = value;
        } else if (key == kClass) {
            v.className = value;
        } else if (key == kTitle) {
            v.title = value;
        } else if (key == kAddress) {
            // The address is hexadecimal text with no prefix: "1F" gives 31.
            v.address = ParseHexNumber(value);
        } else if (key == kFrame) {
            v.frame = value;
        } else if (key == kDisplay) {
            v.display = value;
        } else if (key == kGridX1) {
            v.rect.x1 = GridValue(value);
        } else if (key == kGridY1) {
            v.rect.y1 = GridValue(value);
        } else if (key == kGridX2) {
            v.rect.x2 = GridValue(value);
        } else if (key == kGridY2) {
            v.rect.y2 = GridValue(value);
        } else if (key == kAnchored) {
            v.anchored = Flag(value);
        } else if (key == kAutoDevice) {
            v.autoDevice = Flag(value);
        } else if (key == kState) {
            v.state = value;
        }
        // A panel is named by tag when it has one, or when it has neither class nor title. Class
        // "Pumps" with title "P1" and no tag gives false, so FinishPanel looks it up by class and
        // title.
        v.namedByTag = !v.tag.empty() || (v.className.empty() && v.title.empty());
    }

    static void WatchKey(CORVData_Watch& w, const std::string& key, const std::string& value) {
        using namespace page_keys;
        // Range and interval values are read as doubles and stored as floats. Colours are
        // hexadecimal, so "FF" is 255.
        if (key == kInsideRange) w.insideRange = Flag(value);
        else if (key == kRangeMinimum) w.rangeMinimum = static_cast<float>(ParseLeadingDouble(value));
        else if (key == kRangeMaximum) w.rangeMaximum = static_cast<float>(ParseLeadingDouble(value));
        else if (key == kPrimaryBack) w.primaryBack = static_cast<Colour>(ParseHexNumber(value));
        else if (key == kPrimaryFore) w.primaryFore = static_cast<Colour>(ParseHexNumber(value));
        else if (key == kSecondaryBack) w.secondaryBack = static_cast<Colour>(ParseHexNumber(value));
        else if (key == kSecondaryFore) w.secondaryFore = static_cast<Colour>(ParseHexNumber(value));
        else if (key == kMode) w.mode = ParseLeadingInt32(value);
        else if (key == kRepeatInterval) w.repeatInterval = static_cast<float>(ParseLeadingDouble(value));
        else if (key == kDoMessage) w.doMessage = Flag(value);
        else if (key == kMessage) w.message = value;
    }

    static void ShortcutKey(CORVData_ShortCut& s, const std::string& key, const std::string& value) {
        using namespace page_keys;
        if (key == kType) s.type = static_cast<std::uint16_t>(ParseLeadingInt32(value));
        else if (key == kTag) s.tag = value;
        else if (key == kClass) s.className = value;
        else if (key == kTitle) s.title = value;
        else if (key == kLegend) s.legend = value;
        else if (key == kDisplay) s.display = value;
        else if (key == kGrouped) s.grouped = Flag(value);
        else if (key == kDevice) s.device = value;
        else if (key == kBitmap) s.bitmap = value;
        else if (key == kGridX) s.gridX = GridValue(value);
        else if (key == kGridY) s.gridY = GridValue(value);
    }

    // A connector as the file gives it, resolved once every panel and shortcut is read.
    struct PendingLine {
        // The arc's own keys go here; its two ends are filled by ResolveEnd.
        CORVData_ShortcutArc arc;
        // One slot for each of the X1, Y1, X2, Y2 keys. An empty slot means the key was absent,
        // which is different from a value of 0.
        std::optional<std::int32_t> start[4], end[4];
    };

    static void LineKey(PendingLine& l, const std::string& key, const std::string& value) {
        using namespace page_keys;
        for (int k = 0; k < 4; ++k) {
            // Each start or end key fills its own slot, whatever order they come in.
            if (key == kStartKeys[k]) l.start[k] = ParseLeadingInt32(value);
            if (key == kEndKeys[k]) l.end[k] = ParseLeadingInt32(value);
        }
        if (key == kLabel) l.arc.label = value;
        else if (key == kType) l.arc.type = ParseLeadingInt32(value);
        else if (key == kWidth) l.arc.width = ParseLeadingInt32(value);
        else if (key == kColour) l.arc.colour = static_cast<Colour>(ParseHexNumber(value));
    }

    // Four values name a panel by its rectangle, two a shortcut by its cell.
    ConnectorEnd ResolveEnd(const std::optional<std::int32_t> (&v)[4]) const {
        ConnectorEnd end;
        // Without both first values the end stays default-constructed.
        if (!v[0] || !v[1]) return end;
        // All four values give a panel end. Only X1 and Y1, or three values, give a shortcut end
        // using the first two.
        if (v[2] && v[3]) {
            end.kind = ConnectorEnd::Panel;
            end.panel = m_page.FindPanelByRect(*v[0], *v[1], *v[2], *v[3]);
            // When no panel has that rectangle, the numbers are kept so that WriteEnd writes them
            // back unchanged.
            if (!end.panel) end.unresolved = {*v[0], *v[1], *v[2], *v[3]};
        } else {
            end.kind = ConnectorEnd::Shortcut;
            end.shortcut = m_page.FindShortcutByCell(*v[0], *v[1]);
            if (!end.shortcut) end.unresolved = {*v[0], *v[1]};
        }
        return end;
    }

    void ResolveConnectors() {
        for (PendingLine& l : m_lines) {
            // The arc is copied out of the pending line before both ends are set on it.
            auto arc = std::make_unique<CORVData_ShortcutArc>(l.arc);
            arc->start = ResolveEnd(l.start);
            arc->end = ResolveEnd(l.end);
            m_page.connectors.push_back(std::move(arc));
        }
    }

    static std::uint64_t ParseHexNumber(std::string_view text) {
        text = TrimBlank(text);
        std::uint64_t v = 0;
        // Parsing stops at the first character that is not a hex digit: "1A;" gives 26, and "0x1A"
        // gives 0 because parsing ends at the "x". With no digits at all the result stays 0.
        std::from_chars(text.data(), text.data() + text.size(), v, 16);
        return v;
    }

    CORVPageManager& m_page;
    const CORVConfiguration* m_configuration;
    std::string& m_missing;
    Block m_block = Block::Page;
    std::unique_ptr<CORVData_View> m_panel;
    std::unique_ptr<CORVData_Watch> m_watch;
    std::unique_ptr<CORVData_ShortCut> m_shortcut;
    std::unique_ptr<PendingLine> m_line;
    std::vector<PendingLine> m_lines;
};

// Appends the page file's tokens.
class PageWriter {
  public:
    // Holds the tokeniser by reference, so it must outlive the writer.
    explicit PageWriter(CORVFileTokeniser& out) : m_out(out) {}

    void Comment(const char* text) { m_out.AddToken(Token::Comment, 0, text); }
    void Blank() { m_out.AddToken(Token::Line, 0, " "); }
    void Tag(const char* text) { m_out.AddToken(Token::Tag, 0, text); }
    void Key(const char* key, std::string_view value) {
        m_out.AddToken(Token::VariableTag, 0, key);
        m_out.AddToken(Token::VariableData, 0, value);
    }
    // Signed and unsigned fields of up to 32 bits widen to this overload and are written in
    // decimal.
    void Key(const char* key, std::int64_t value) { Key(key, std::to_string(value)); }
    void Flag(const char* key, bool value) { Key(key, value ? "TRUE" : "FALSE"); }
    void Float(const char* key, float value) { Key(key, FormatFixed(value, 6)); }
    // Hex without padding or prefix, so 255 is written "FF", the form ParseHexNumber reads back.
    void Hex(const char* key, std::uint32_t value) { Key(key, Format("%X", value)); }

  private:
    CORVFileTokeniser& m_out;
};

void WriteWatch(PageWriter& w, const CORVData_Watch& watch) {
    using namespace page_keys;
    w.Tag(kStartWatch);
    w.Flag(kInsideRange, watch.insideRange);
    w.Float(kRangeMinimum, watch.rangeMinimum);
    w.Float(kRangeMaximum, watch.rangeMaximum);
    w.Hex(kPrimaryBack, watch.primaryBack);
    w.Hex(kPrimaryFore, watch.primaryFore);
    w.Hex(kSecondaryBack, watch.secondaryBack);
    w.Hex(kSecondaryFore, watch.secondaryFore);
    w.Key(kMode, watch.mode);
    w.Float(kRepeatInterval, watch.repeatInterval);
    w.Flag(kDoMessage, watch.doMessage);
    w.Key(kMessage, watch.message);
    w.Tag(kEndWatch);
}

// Only the tag names the panel. Class, title and address are read but never written, and after a
// load with a configuration the tag holds the parameter's name.
void WritePanel(PageWriter& w, const CORVData_View& v) {
    using namespace page_keys;
    w.Tag(kStartPanel);
    w.Key(kTag, v.tag);
    w.Key(kFrame, v.frame);
    w.Key(kDisplay, v.display);
    w.Key(kGridX1, v.rect.x1);
    w.Key(kGridY1, v.rect.y1);
    w.Key(kGridX2, v.rect.x2);
    w.Key(kGridY2, v.rect.y2);
    w.Flag(kAnchored, v.anchored);
    w.Flag(kAutoDevice, v.autoDevice);
    w.Key(kState, v.state);
    w.Blank();
    // Watches are written in list order, each with its own start and end tags.
    for (const CORVData_Watch& watch : v.watches) WriteWatch(w, watch);
    w.Blank();
    w.Tag(kEndPanel);
    w.Blank();
}

void WriteShortcut(PageWriter& w, const CORVData_ShortCut& s) {
    using namespace page_keys;
    w.Tag(kStartShortcut);
    w.Key(kType, s.type);
    w.Key(kTag, s.tag);
    w.Key(kClass, s.className);
    w.Key(kTitle, s.title);
    w.Key(kLegend, s.legend);
    w.Key(kDisplay, s.display);
    w.Flag(kGrouped, s.grouped);
    w.Key(kDevice, s.device);
    w.Key(kBitmap, s.bitmap);
    w.Key(kGridX, s.gridX);
    w.Key(kGridY, s.gridY);
    w.Blank();
    w.Tag(kEndShortcut);
    w.Blank();
}

// A connector end: the item's current place, or what the file gave when it named none.
void WriteEnd(PageWriter& w, const ConnectorEnd& end, const char* const (&keys)[4]) {
    // Priority: a resolved panel's current rectangle, then a resolved shortcut's cell, then the
    // numbers from the file. A panel moved after loading therefore carries its connector with it.
    std::vector<std::int32_t> values = end.unresolved;
    if (end.panel) values = {end.panel->rect.x1, end.panel->rect.y1, end.panel->rect.x2,
                             end.panel->rect.y2};
    if (end.shortcut) values = {end.shortcut->gridX, end.shortcut->gridY};
    // At most four keys are written. A shortcut end writes only X1 and Y1, which the reader takes
    // as a shortcut end again.
    for (std::size_t k = 0; k < values.size() && k < 4; ++k) w.Key(keys[k], values[k]);
}

void WriteConnector(PageWriter& w, const CORVData_ShortcutArc& c) {
    using namespace page_keys;
    w.Tag(kStartLine);
    w.Key(kLabel, c.label);
    WriteEnd(w, c.start, kStartKeys);
    WriteEnd(w, c.end, kEndKeys);
    w.Key(kType, c.type);
    w.Key(kWidth, c.width);
    // The colour is padded to six hex digits, so 255 is written "0000FF".
    w.Key(kColour, Format("%06X", c.colour));
    w.Blank();
    w.Tag(kEndLine);
    w.Blank();
}

}  // namespace

bool CORVPageManager::Load(const std::string& pageFolder, const std::string& pageFile,
                           const CORVConfiguration* configuration, std::string& missing) {
    CORVFileTokeniser tokens;
    // The folder and file are joined with "/".
    tokens.ReadFile(pageFolder + "/" + pageFile, true);
    // On an empty read, folder and fileName keep their earlier values and nothing is parsed.
    if (tokens.Count() == 0) return false;
    folder = pageFolder;
    fileName = pageFile;
    // Reading appends to the panel, shortcut and connector lists and does not clear them first.
    ReadTokens(tokens.Tokens(), configuration, missing);
    return true;
}

void CORVPageManager::ReadTokens(const std::vector<CORVFileToken>& tokens,
                                 const CORVConfiguration* configuration, std::string& missing) {
    PageReader(*this, configuration, missing).Read(tokens);
}

void CORVPageManager::WriteTokens(CORVFileTokeniser& out) const {
    using namespace page_keys;
    PageWriter w(out);
    for (const char* line : kHeader) w.Comment(line);
    w.Blank();
    w.Key(kPageTitle, title);
    w.Key(kPageDescription, description);
    w.Key(kGridWidth, gridWidth);
    w.Key(kGridHeight, gridHeight);
    // Background is written only when set. Page keys always follow the header, then panels,
    // shortcuts and connectors.
    if (!background.empty()) w.Key(kBackground, background);
    w.Blank();
    for (const auto& panel : panels) WritePanel(w, *panel);
    w.Blank();
    for (const auto& shortcut : shortcuts) WriteShortcut(w, *shortcut);
    for (const auto& connector : connectors) WriteConnector(w, *connector);
}

bool CORVPageManager::Save(const std::string& toFolder, const std::string& toFile,
                           Prompts* prompts) {
    CORVFileTokeniser out(prompts);
    WriteTokens(out);
    // The flags are cleared only after the write succeeds; on failure the page still counts as
    // unsaved.
    if (!out.WriteFile(toFolder + "/" + toFile)) return false;
    modified = false;
    changed = false;
    return true;
}

std::optional<PixelPoint> CORVPageManager::GridToClient(std::int32_t gx, std::int32_t gy,
                                                        const PixelRect& client) const {
    // gx equal to gridWidth is allowed and maps to the client's right edge. Anything past it, or
    // negative, gives nothing.
    if (gx < 0 || gy < 0 || gx > gridWidth || gy > gridHeight) return std::nullopt;
    const float fx = static_cast<float>(gx) / static_cast<float>(gridWidth);
    const float fy = static_cast<float>(gy) / static_cast<float>(gridHeight);
    // Example: gridWidth 100 and a client from left 10 to right 210 (width 200). gx 25 gives fx
    // 0.25 and x = 10 + 50 = 60. The sum is cast through 16 bits before it is stored.
    const auto x = static_cast<std::int16_t>(
        client.left + static_cast<std::int32_t>(fx * static_cast<float>(client.Width())));
    const auto y = static_cast<std::int16_t>(
        client.top + static_cast<std::int32_t>(fy * static_cast<float>(client.Height())));
    return PixelPoint{x, y};
}

std::optional<PixelPoint> CORVPageManager::ClientToGrid(std::int32_t x, std::int32_t y,
                                                        const PixelRect& client) const {
    // The edges are inside: x equal to client.right is accepted.
    if (x < client.left || x > client.right || y < client.top || y > client.bottom)
        return std::nullopt;
    // A client with zero width or height would divide by zero, so it gives nothing.
    if (client.Width() <= 0 || client.Height() <= 0) return std::nullopt;
    const float fx = static_cast<float>(x - client.left) / static_cast<float>(client.Width());
    const float fy = static_cast<float>(y - client.top) / static_cast<float>(client.Height());
    // Example: the client from 10 to 210 with gridWidth 100. x = 110 gives fx 0.5 and grid x 50.
    // The fractions truncate toward zero.
    return PixelPoint{static_cast<std::int32_t>(fx * static_cast<float>(gridWidth)),
                      static_cast<std::int32_t>(fy * static_cast<float>(gridHeight))};
}

std::optional<PixelRect> CORVPageManager::PanelPixels(const CORVData_View& panel,
                                                      const PixelRect& client) const {
    const auto a = GridToClient(panel.rect.x1, panel.rect.y1, client);
    const auto b = GridToClient(panel.rect.x2, panel.rect.y2, client);
    // If either corner lies beyond the grid, there is no rectangle.
    if (!a || !b) return std::nullopt;
    return PixelRect{a->x, a->y, b->x, b->y};
}

CORVData_View* CORVPageManager::FindPanelByRect(std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                                std::int32_t y2) const {
    const GridRect want{x1, y1, x2, y2};
    // The first panel in list order with exactly this rectangle wins.
    for (const auto& p : panels)
        if (p->rect == want) return p.get();
    return nullptr;
}

CORVData_ShortCut* CORVPageManager::FindShortcutByCell(std::int32_t x, std::int32_t y) const {
    // The first shortcut in list order at this cell wins.
    for (const auto& s : shortcuts)
        if (s->gridX == x && s->gridY == y) return s.get();
    return nullptr;
}

// The page takes ownership. The returned pointer stays valid until the panel is removed, because
// moving the unique_ptr within the vector leaves the object in place.
CORVData_View* CORVPageManager::AddPanel(std::unique_ptr<CORVData_View> panel) {
    panels.push_back(std::move(panel));
    modified = true;
    return panels.back().get();
}

CORVData_ShortCut* CORVPageManager::AddShortcut(std::unique_ptr<CORVData_ShortCut> shortcut) {
    shortcuts.push_back(std::move(shortcut));
    modified = true;
    return shortcuts.back().get();
}

void CORVPageManager::RemoveConnectorsTo(const void* item) {
    // One void pointer is compared against both panel and shortcut ends, so the same routine
    // serves either kind of item.
    std::erase_if(connectors, [item](const auto& c) {
        return c->start.panel == item || c->end.panel == item || c->start.shortcut == item ||
               c->end.shortcut == item;
    });
}

void CORVPageManager::RemovePanel(const CORVData_View* panel) {
    // Connectors hold raw pointers to their ends, so they are dropped before the item they name is
    // destroyed.
    RemoveConnectorsTo(panel);
    std::erase_if(panels, [panel](const auto& p) { return p.get() == panel; });
    modified = true;
}

void CORVPageManager::MoveShortcutToEnd(const CORVData_ShortCut* shortcut) {
    const auto it = std::find_if(shortcuts.begin(), shortcuts.end(),
                                 [shortcut](const auto& s) { return s.get() == shortcut; });
    if (it == shortcuts.end()) return;
    // Rotating moves the owning pointers, not the objects. [A, B, C] with A moved becomes [B, C,
    // A], and connector pointers to A stay valid.
    std::rotate(it, it + 1, shortcuts.end());
    modified = true;
}

// Removing a pointer that is not in the list changes nothing in the list, but the page is still
// marked modified.
void CORVPageManager::RemoveShortcut(const CORVData_ShortCut* shortcut) {
    RemoveConnectorsTo(shortcut);
    std::erase_if(shortcuts, [shortcut](const auto& s) { return s.get() == shortcut; });
    modified = true;
}

}  // namespace calvora
