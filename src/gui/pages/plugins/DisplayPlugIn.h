#pragma once
// The common part of every display plug-in: it keeps what the parameter group describes (member
// 0 only; these displays show one scalar), reads the live cell under the group's lock, decodes
// it through the scales as core does, evaluates the watches, keeps the state text settings and
// repaints at most once a frame however often data arrives.
//
// Refresh may come from any thread. The description calls (SetLayout, SetStates, …) must come on
// the widget's thread: bind the group with an UpdatePoster that posts to it.

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/Scales.h"
#include "config/ValueConversion.h"
#include "devices/ParameterInterface.h"
#include "pages/PageRecords.h"
#include "pages/PlugInInterfaces.h"
#include "pages/Watches.h"

namespace calvora {

// What the current cell shows.
struct Reading {
    bool present = false;         // a cell could be read
    std::uint64_t raw = 0;
    bool hasValue = false;        // numeric scale gave an engineering value
    float value = 0;              // meaningful only when hasValue
    std::string text;             // the value with the scale's precision, or the state text
    bool hasFraction = false;
    float fraction = 0;           // position in the display range, not clamped
    int state = -1;               // string scale: the matching state, else -1
};

class DisplayPlugIn : public QWidget,
                      public IORVDisplayIN1,
                      public IORVParameterInterface,
                      public IORVGroupDisplay {
    Q_OBJECT

  public:
    explicit DisplayPlugIn(QWidget* parent);
    ~DisplayPlugIn() override;

    // ---- IORVDisplayIN1 ----
    void SetHost(IORVDisplayOUT1* host) override { m_host = host; }
    // Safe from any thread: marks the display dirty; one repaint follows on the widget's thread.
    void Refresh(int how) override;
    std::string GetStateText() const override;
    void SetStateText(const std::string& state) override;
    void Activate(bool active) override;
    bool ExecuteCommand(const std::string& command, const std::string& argument,
                        std::string& result) override;
    void GetMinimumSize(int& width, int& height) const override;

    // ---- IORVParameterInterface (member 0 is shown; other members are ignored) ----
    void SetData(std::uint32_t index, std::vector<std::uint8_t>* data,
                 std::vector<std::uint8_t>* marks, std::atomic<std::uint32_t>* tick,
                 std::uint32_t* flags, const std::string* device, std::mutex* lock) override;
    void SetIdentity(std::uint32_t index, const std::string& group, const std::string& title,
                     const std::string& text3, const std::string& information,
                     std::uint32_t ondrelisColour, bool ondrelisFlag, bool dummy) override;
    void SetLocation(std::uint32_t, std::uint16_t, std::uint16_t, std::uint64_t) override {}
    void SetLayout(std::uint32_t index, std::uint64_t numberOfCells, std::uint16_t bytesPerCell,
                   std::uint16_t addressWidth, bool isSigned, bool isMap, std::uint16_t scaleKind,
                   std::uint16_t checkbox, std::uint16_t precision,
                   std::uint16_t layoutCode) override;
    void SetPrescale(std::uint32_t index, bool prescaled, std::uint32_t minimum,
                     std::uint32_t maximum) override;
    void SetUnits(std::uint32_t index, const std::string& units,
                  std::uint16_t precision) override;
    void SetScaleRange(std::uint32_t index, float minimum, float maximum, float interval,
                       float points) override;
    void SetDisplayRange(std::uint32_t index, float minimum, float maximum, float interval,
                         float points) override;
    void SetStates(std::uint32_t index, std::uint16_t count,
                   const std::vector<std::string>& texts, const std::vector<std::uint64_t>& masks,
                   const std::vector<std::uint64_t>& values) override;
    void SetStateColours(std::uint32_t index, bool colourCoded,
                         const std::vector<std::uint32_t>& colours) override;
    void SetTrim(std::uint32_t, float, float, const std::string&, const std::string&,
                 const std::string&, const std::string&) override {}
    void SetDimensions(std::uint32_t, std::uint16_t) override {}
    void SetAxis(std::uint32_t, std::uint16_t, const std::string&, const std::string&,
                 const std::string&) override {}
    void SetAxisUnits(std::uint32_t, std::uint16_t, const std::string&, std::uint16_t) override {}
    void SetAxisScaleRange(std::uint32_t, std::uint16_t, float, float, float, float) override {}
    void SetAxisDisplayRange(std::uint32_t, std::uint16_t, float, float, float, float) override {}

    // ---- what the display shows now (read by tests and by the drawing code) ----
    const Reading& Current() const { return m_reading; }
    const WatchLook& Look() const { return m_look; }
    QColor Background() const;
    QColor Foreground() const;
    const std::vector<CORVData_Watch>& Watches() const { return m_watches; }
    const std::string& Units() const { return m_scale.units; }

    // The clock flashing and plotting follow, in seconds; tests drive it by hand.
    void SetClock(std::function<double()> clock) { m_clock = std::move(clock); }
    double Now() const { return m_clock(); }

    // Reads and decodes the cell and re-evaluates the watches now (what a frame tick does).
    void Sample();

  protected:
    // ---- for the plug-ins ----
    IORVDisplayOUT1* Host() const { return m_host; }
    bool IsStringScaled() const { return (m_scaleKind & 3) == 1; }
    const CORVData_ScaleInfo& Scale() const { return m_scale; }
    const CORVData_StringStateInfo& States() const { return m_states; }
    std::string FormatValue(float value) const;
    // The display's own colours when no watch has triggered.
    virtual QColor OwnBackground() const;
    virtual QColor OwnForeground() const;
    // Called after every sample, before the repaint.
    virtual void Sampled() {}

    // State text settings of the plug-in: the current ones, in the order they are written, and
    // the application of one (false for a key or value the plug-in does not take).
    virtual std::vector<std::pair<std::string, std::string>> Settings() const { return {}; }
    virtual bool ApplySetting(const std::string& key, const std::string& value);
    // Apply settings chosen by the user: applied ones mark the page modified.
    void ChangeSettings(const std::vector<std::pair<std::string, std::string>>& settings);

    // Schedules a sample and repaint (coalesced to one per frame).
    void MarkDirty();

    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

  private:
    void Frame();
    void Kick();
    std::optional<std::uint64_t> ReadCell() const;
    CellFormat Format() const;
    bool NeedsFlashing() const;

    IORVDisplayOUT1* m_host = nullptr;

    // The description of member 0.
    std::vector<std::uint8_t>* m_data = nullptr;
    std::mutex* m_lock = nullptr;
    std::uint16_t m_bytesPerCell = 0;
    bool m_signed = false;
    std::uint16_t m_scaleKind = 0;
    bool m_prescaled = false;
    std::uint32_t m_prescaleMinimum = 0, m_prescaleMaximum = 0;
    CORVData_ScaleInfo m_scale;
    CORVData_StringStateInfo m_states;
    std::string m_group, m_title, m_information;

    // Watches as received, and the one being built between "start watch" and "stop watch".
    std::vector<CORVData_Watch> m_watches;
    std::optional<CORVData_Watch> m_building;

    Reading m_reading;
    WatchLook m_look;

    std::atomic<bool> m_dirty{false};
    QTimer m_frameTimer;  // at most one repaint per frame
    QTimer m_flashTimer;  // keeps flashing watches moving without new data
    QElapsedTimer m_started;
    std::function<double()> m_clock;
};

// 0x00BBGGRR to and from Qt colours.
QColor ToQColor(Colour colour);
Colour FromQColor(const QColor& colour);

}  // namespace calvora
