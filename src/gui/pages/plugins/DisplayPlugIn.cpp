/*
 * Base widget for display plug-ins. It holds the parameter description the host sets, reads the
 * raw cell from the host's shared bytes under the host's mutex, converts it to a Reading, and
 * evaluates the watches into colours and a message. Repaints are coalesced: MarkDirty sets an
 * atomic flag and queues Kick onto the widget's thread, and Frame samples and repaints at most
 * once per single-shot 16 ms frame timer. Settings travel as "key=value;…" state text, and host
 * commands build watches between "start watch" and "stop watch".
 */
#include "gui/pages/plugins/DisplayPlugIn.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <cmath>

#include "gui/pages/plugins/InstrumentStyle.h"
#include "platform/Numbers.h"

namespace calvora {

namespace {

constexpr int kFrameMilliseconds = 16;  // about one screen refresh
// While a triggered watch alternates, this repeating timer keeps marking the widget dirty so the
// watch look is re-evaluated against Now().
constexpr int kFlashMilliseconds = 50;

// Only "true" or "1" count as true; "TRUE", "yes" and empty text are false.
bool ParseFlag(const std::string& text) { return text == "true" || text == "1"; }

}  // namespace

// Colour keeps red in the lowest byte, green in the next and blue in the third. QColor(0x12, 0x34,
// 0x56) becomes 0x563412, and alpha is dropped.
QColor ToQColor(Colour c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

Colour FromQColor(const QColor& c) {
    return static_cast<Colour>(c.red()) | static_cast<Colour>(c.green()) << 8 |
           static_cast<Colour>(c.blue()) << 16;
}

DisplayPlugIn::DisplayPlugIn(QWidget* parent) : QWidget(parent) {
    // Opaque painting means every paintEvent must cover the whole rect, which the subclasses do
    // with fillRect first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    m_frameTimer.setSingleShot(true);
    m_frameTimer.setInterval(kFrameMilliseconds);
    connect(&m_frameTimer, &QTimer::timeout, this, &DisplayPlugIn::Frame);
    m_flashTimer.setInterval(kFlashMilliseconds);
    connect(&m_flashTimer, &QTimer::timeout, this, &DisplayPlugIn::MarkDirty);
    m_started.start();
    // The default clock gives seconds since construction and feeds Now() for watch timing.
    m_clock = [this] { return static_cast<double>(m_started.nsecsElapsed()) / 1e9; };
    // Starts untriggered with the style's face and ink colours, so a paint before the first Sample
    // already has colours.
    m_look = WatchLook{false, FromQColor(style::Face()), FromQColor(style::Ink()), false, {}};
}

DisplayPlugIn::~DisplayPlugIn() = default;

// ---- repainting ----

void DisplayPlugIn::Refresh(int) { MarkDirty(); }

void DisplayPlugIn::MarkDirty() {
    // exchange returns the old flag. Only the first call after a Frame queues Kick, and later
    // calls coalesce into that one repaint.
    if (m_dirty.exchange(true)) return;  // a frame is already on its way
    QMetaObject::invokeMethod(this, &DisplayPlugIn::Kick, Qt::QueuedConnection);
}

// If no frame is pending, paint at once; otherwise the pending timeout runs Frame and finds the
// flag.
void DisplayPlugIn::Kick() {
    // While the frame timer runs, its timeout picks the dirty flag up: one repaint per frame.
    if (!m_frameTimer.isActive()) Frame();
}

void DisplayPlugIn::Frame() {
    // The flag is cleared before sampling, so a MarkDirty during Sample queues a new Kick. A
    // timeout with nothing dirty returns without restarting the timer, which ends the chain.
    if (!m_dirty.exchange(false)) return;
    Sample();
    update();
    m_frameTimer.start();
}

void DisplayPlugIn::Sample() {
    Reading r;
    // If no cell can be read, the default Reading stays, with present false.
    if (const auto raw = ReadCell()) {
        r.present = true;
        r.raw = *raw;
        const CellFormat format = Format();
        if (IsStringScaled()) {
            RawToText(format, r.raw, r.text);
            r.state = m_states.LastMatch(r.raw);
            r.hasFraction = RawToDisplayFraction(format, r.raw, r.fraction);
        } else {
            // In the numeric path the value comes from RawToValue, and the text from RawToText or,
            // failing that, the fraction fallback below.
            r.hasValue = RawToValue(format, r.raw, r.value);
            std::string text;
            if (RawToText(format, r.raw, text)) {
                r.text = text;
            } else if (float f = 0; RawToFraction(format, r.raw, f) && std::isfinite(f)) {
                // Outside the prescale range: core gives no value, so show where the raw value
                // lies on the scale's line, marked as out of range by the gauges' clamping.
                r.value = m_scale.scaleMinimum + f * (m_scale.scaleMaximum - m_scale.scaleMinimum);
                r.hasValue = true;
                r.text = FormatValue(r.value);
            }
            // The fraction is measured against the display range: 0–200 with value 50 gives 0.25.
            // Equal ends are skipped to avoid dividing by zero, and a non-finite result leaves
            // hasFraction false.
            if (m_scale.displayMaximum != m_scale.displayMinimum && r.hasValue) {
                r.fraction = (r.value - m_scale.displayMinimum) /
                             (m_scale.displayMaximum - m_scale.displayMinimum);
                r.hasFraction = std::isfinite(r.fraction);
            }
        }
    }
    m_reading = r;
    // A reading without a value reaches the watches as NaN.
    const float watched = r.hasValue ? r.value : std::nanf("");
    m_look = EvaluateWatches(m_watches, watched, Now(), FromQColor(OwnBackground()),
                             FromQColor(OwnForeground()));
    // The flash timer runs only while the look is triggered and any watch, not necessarily the
    // triggered one, is in Alternate mode.
    const bool flash = NeedsFlashing();
    if (flash && !m_flashTimer.isActive()) m_flashTimer.start();
    if (!flash && m_flashTimer.isActive()) m_flashTimer.stop();
    // Runs after both m_reading and m_look are updated, so overrides see the new state.
    Sampled();
}

bool DisplayPlugIn::NeedsFlashing() const {
    if (!m_look.triggered) return false;
    for (const CORVData_Watch& w : m_watches)
        if (w.mode == CORVData_Watch::Alternate) return true;
    return false;
}

std::optional<std::uint64_t> DisplayPlugIn::ReadCell() const {
    // Reads nothing unless data and lock are both set and the cell is 1–8 bytes wide, which fits
    // in 64 bits.
    if (!m_data || !m_lock || m_bytesPerCell == 0 || m_bytesPerCell > 8) return std::nullopt;
    std::lock_guard guard(*m_lock);
    if (m_data->size() < m_bytesPerCell) return std::nullopt;
    std::uint64_t raw = 0;
    // Bytes are read most significant first, so 0x01 0x02 becomes 0x0102. Bytes past the cell
    // width are ignored.
    for (std::uint16_t i = 0; i < m_bytesPerCell; ++i) raw = raw << 8 | (*m_data)[i];
    return raw;
}

CellFormat DisplayPlugIn::Format() const {
    CellFormat f;
    f.bytesPerCell = m_bytesPerCell;
    f.isSigned = m_signed;
    f.prescaled = m_prescaled;
    f.prescaleMinimum = m_prescaleMinimum;
    f.prescaleMaximum = m_prescaleMaximum;
    // Exactly one of the string or numeric descriptions is attached, chosen by the scale kind.
    if (IsStringScaled())
        f.string = &m_states;
    else
        f.numeric = &m_scale;
    return f;
}

std::string DisplayPlugIn::FormatValue(float value) const {
    return FormatFixed(value, m_scale.precision);
}

QColor DisplayPlugIn::Background() const { return ToQColor(m_look.back); }
QColor DisplayPlugIn::Foreground() const { return ToQColor(m_look.fore); }
QColor DisplayPlugIn::OwnBackground() const { return style::Face(); }
QColor DisplayPlugIn::OwnForeground() const { return style::Ink(); }

// ---- state text ----

std::string DisplayPlugIn::GetStateText() const {
    // Joins the subclass's Settings pairs; a bar graph gives "orientation=auto".
    std::string text;
    for (const auto& [key, value] : Settings()) {
        if (!text.empty()) text += ';';
        text += key + '=' + value;
    }
    return text;
}

void DisplayPlugIn::SetStateText(const std::string& state) {
    std::size_t start = 0;
    // Using <= makes a text ending in ';' finish on an empty item. Items without '=' are skipped,
    // and only the first '=' splits, so a value may contain '='. Unlike ChangeSettings, this does
    // not tell the host anything was modified.
    while (start <= state.size()) {
        std::size_t end = state.find(';', start);
        if (end == std::string::npos) end = state.size();
        const std::string item = state.substr(start, end - start);
        const std::size_t eq = item.find('=');
        if (eq != std::string::npos) ApplySetting(item.substr(0, eq), item.substr(eq + 1));
        start = end + 1;
    }
    MarkDirty();
}

// The base class has no settings, so it rejects every key.
bool DisplayPlugIn::ApplySetting(const std::string&, const std::string&) { return false; }

void DisplayPlugIn::ChangeSettings(const std::vector<std::pair<std::string, std::string>>& s) {
    const std::string before = GetStateText();
    for (const auto& [key, value] : s) ApplySetting(key, value);
    // The host is told only when the state text actually changed, so re-applying the current
    // orientation does not mark the panel modified.
    if (GetStateText() != before && m_host) m_host->OnModified(true);
    MarkDirty();
}

// ---- commands ----

bool DisplayPlugIn::ExecuteCommand(const std::string& command, const std::string& argument,
                                   std::string& result) {
    result.clear();
    if (command == "clear watches") {
        // Also drops a watch still being built.
        m_watches.clear();
        m_building.reset();
    } else if (command == "start watch") {
        // A second "start watch" discards the unfinished one.
        m_building = CORVData_Watch{};
    } else if (command == "stop watch") {
        // "stop watch" without a "start watch" adds nothing.
        if (m_building) m_watches.push_back(*m_building);
        m_building.reset();
    } else if (command.rfind("watch:", 0) == 0) {
        const std::string field = command.substr(6);
        // Writing into a scratch watch lets stray fields be accepted without changing any stored
        // watch.
        CORVData_Watch scratch;  // a field outside start/stop is accepted and dropped
        CORVData_Watch& w = m_building ? *m_building : scratch;
        // Colours are parsed as a leading integer in the same packed order ToQColor reads.
        auto colour = [&] { return static_cast<Colour>(ParseLeadingInt(argument)); };
        // An unknown field name returns false before the repaint request at the end.
        if (field == "inside range") w.insideRange = ParseFlag(argument);
        else if (field == "range minimum") w.rangeMinimum = static_cast<float>(ParseLeadingDouble(argument));
        else if (field == "range maximum") w.rangeMaximum = static_cast<float>(ParseLeadingDouble(argument));
        else if (field == "primary back") w.primaryBack = colour();
        else if (field == "primary fore") w.primaryFore = colour();
        else if (field == "secondary back") w.secondaryBack = colour();
        else if (field == "secondary fore") w.secondaryFore = colour();
        else if (field == "mode") w.mode = ParseLeadingInt32(argument);
        else if (field == "repeat interval") w.repeatInterval = static_cast<float>(ParseLeadingDouble(argument));
        else if (field == "do message") w.doMessage = ParseFlag(argument);
        else if (field == "message") w.message = argument;
        else return false;
    } else if (command == "set state") {
        // The user's choice of settings from outside (a host menu): "key=value;…".
        std::vector<std::pair<std::string, std::string>> settings;
        std::size_t start = 0;
        // Unlike SetStateText, an empty argument yields no items at all.
        while (start < argument.size()) {
            std::size_t end = argument.find(';', start);
            if (end == std::string::npos) end = argument.size();
            const std::string item = argument.substr(start, end - start);
            if (const std::size_t eq = item.find('='); eq != std::string::npos)
                settings.emplace_back(item.substr(0, eq), item.substr(eq + 1));
            start = end + 1;
        }
        // Goes through ChangeSettings so the host hears of a real change, and the result carries
        // the new state text.
        ChangeSettings(settings);
        result = GetStateText();
    } else {
        return false;
    }
    // Every recognised command requests a repaint.
    MarkDirty();
    return true;
}

void DisplayPlugIn::Activate(bool active) {
    // Deactivation does nothing.
    if (active) setFocus(Qt::OtherFocusReason);
}

void DisplayPlugIn::GetMinimumSize(int& width, int& height) const {
    width = 48;
    height = 24;
}

// ---- description ----

void DisplayPlugIn::SetData(std::uint32_t index, std::vector<std::uint8_t>* data,
                            std::vector<std::uint8_t>*, std::atomic<std::uint32_t>*,
                            std::uint32_t*, const std::string*, std::mutex* lock) {
    // Every setter acts only on index 0 and ignores other indexes. The data and lock pointers are
    // borrowed from the host, not owned.
    if (index != 0) return;
    m_data = data;
    m_lock = lock;
    MarkDirty();
}

void DisplayPlugIn::SetIdentity(std::uint32_t index, const std::string& group,
                                const std::string& title, const std::string&,
                                const std::string& information, std::uint32_t, bool, bool) {
    if (index != 0) return;
    m_group = group;
    m_title = title;
    m_information = information;
    // The tooltip is "group - title", or the title alone when the group is empty, with the
    // information on a second line.
    QString tip = QString::fromStdString(group.empty() ? title : group + " - " + title);
    if (!information.empty()) tip += "\n" + QString::fromStdString(information);
    setToolTip(tip);
}

void DisplayPlugIn::SetLayout(std::uint32_t index, std::uint64_t, std::uint16_t bytesPerCell,
                              std::uint16_t, bool isSigned, bool, std::uint16_t scaleKind,
                              std::uint16_t, std::uint16_t, std::uint16_t) {
    if (index != 0) return;
    m_bytesPerCell = bytesPerCell;
    m_signed = isSigned;
    m_scaleKind = scaleKind;
    MarkDirty();
}

void DisplayPlugIn::SetPrescale(std::uint32_t index, bool prescaled, std::uint32_t minimum,
                                std::uint32_t maximum) {
    // Unlike the other setters, this one does not request a repaint, so the new prescale shows at
    // the next sample another change triggers.
    if (index != 0) return;
    m_prescaled = prescaled;
    m_prescaleMinimum = minimum;
    m_prescaleMaximum = maximum;
}

void DisplayPlugIn::SetUnits(std::uint32_t index, const std::string& units,
                             std::uint16_t precision) {
    if (index != 0) return;
    m_scale.units = units;
    m_scale.precision = precision;
    MarkDirty();
}

void DisplayPlugIn::SetScaleRange(std::uint32_t index, float minimum, float maximum,
                                  float interval, float points) {
    if (index != 0) return;
    m_scale.scaleMinimum = minimum;
    m_scale.scaleMaximum = maximum;
    m_scale.scaleInterval = interval;
    m_scale.scalePoints = static_cast<std::int32_t>(points);
    MarkDirty();
}

void DisplayPlugIn::SetDisplayRange(std::uint32_t index, float minimum, float maximum,
                                    float interval, float points) {
    if (index != 0) return;
    m_scale.displayMinimum = minimum;
    m_scale.displayMaximum = maximum;
    m_scale.displayInterval = interval;
    m_scale.displayPoints = static_cast<std::int32_t>(points);
    MarkDirty();
}

void DisplayPlugIn::SetStates(std::uint32_t index, std::uint16_t count,
                              const std::vector<std::string>& texts,
                              const std::vector<std::uint64_t>& masks,
                              const std::vector<std::uint64_t>& values) {
    if (index != 0) return;
    // Each array is cut to the shortest length, so a count of 5 with 4 texts keeps 4 states.
    const std::size_t n = std::min<std::size_t>({count, texts.size(), masks.size(), values.size()});
    m_states.numberOfStates = static_cast<std::uint16_t>(n);
    m_states.texts.assign(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(n));
    m_states.masks.assign(masks.begin(), masks.begin() + static_cast<std::ptrdiff_t>(n));
    m_states.values.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
    // A state the language file left empty (no text, mask 0, value 0) would match any value.
    m_states.filled.assign(n, true);
    for (std::size_t i = 0; i < n; ++i)
        m_states.filled[i] = !m_states.texts[i].empty() || m_states.masks[i] || m_states.values[i];
    MarkDirty();
}

void DisplayPlugIn::SetStateColours(std::uint32_t index, bool colourCoded,
                                    const std::vector<std::uint32_t>& colours) {
    if (index != 0) return;
    m_states.colourCoded = colourCoded;
    m_states.colours = colours;
    MarkDirty();
}

// ---- input forwarded to the host ----

void DisplayPlugIn::contextMenuEvent(QContextMenuEvent* event) {
    // Positions are widget-local. Accepting the event stops it from reaching the parent widget.
    if (m_host) m_host->OnContextMenu(event->pos().x(), event->pos().y());
    event->accept();
}

void DisplayPlugIn::keyPressEvent(QKeyEvent* event) {
    if (m_host) m_host->OnKeyDown(event->key());
    // The key also goes to QWidget's handler after the host sees it.
    QWidget::keyPressEvent(event);
}

void DisplayPlugIn::keyReleaseEvent(QKeyEvent* event) {
    if (m_host) m_host->OnKeyUp(event->key());
    QWidget::keyReleaseEvent(event);
}

}  // namespace calvora
