#pragma once
// The display plug-ins: alphanumeric display, bar graph, full dial, pen plotter and realtime
// switch. Each shows member 0 of its parameter group; DisplayPlugIn does the reading, decoding,
// watches and frame pacing, these classes the drawing and their own settings.

#include <QString>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "gui/pages/plugins/DisplayPlugIn.h"

namespace calvora {

// The value (or the watch's message) as large as the panel allows, units beneath or beside it.
class BasicDisplayPlugIn : public DisplayPlugIn {
    Q_OBJECT

  public:
    explicit BasicDisplayPlugIn(QWidget* parent) : DisplayPlugIn(parent) {}
    // The text in the value's place: the value, the state, the message, or dashes for no data.
    QString DisplayedText() const;

  protected:
    void paintEvent(QPaintEvent*) override;
};

// A bar filled to the value's place in the display range, with the value and the range ends.
// Settings: orientation (auto, horizontal, vertical).
class BarGraphPlugIn : public DisplayPlugIn {
    Q_OBJECT

  public:
    explicit BarGraphPlugIn(QWidget* parent) : DisplayPlugIn(parent) {}
    // The filled part of the bar, 0 … 1 (clamped).
    float FillFraction() const;
    QColor FillColour() const;
    bool Vertical() const;

  protected:
    std::vector<std::pair<std::string, std::string>> Settings() const override;
    bool ApplySetting(const std::string& key, const std::string& value) override;
    void paintEvent(QPaintEvent*) override;

  private:
    std::string m_orientation = "auto";
};

// A circular gauge over 270 degrees with ticks, a needle clamped to the range and the value as a
// number. Settings: ticks (major divisions, 0 takes them from the display range).
class FullDialPlugIn : public DisplayPlugIn {
    Q_OBJECT

  public:
    explicit FullDialPlugIn(QWidget* parent) : DisplayPlugIn(parent) {}
    static constexpr double kStartAngle = 225;  // degrees, counter-clockwise from 3 o'clock
    static constexpr double kSweep = 270;       // clockwise
    float NeedleFraction() const;
    // The needle's direction in degrees, counter-clockwise from 3 o'clock.
    double NeedleAngle() const { return kStartAngle - kSweep * NeedleFraction(); }
    int Divisions() const;

  protected:
    std::vector<std::pair<std::string, std::string>> Settings() const override;
    bool ApplySetting(const std::string& key, const std::string& value) override;
    void paintEvent(QPaintEvent*) override;

  private:
    int m_ticks = 0;
};

// A trace of the value over the last span of seconds, scrolling with the clock; the wheel
// changes the span. Settings: span (seconds), grid (0 or 1).
class PenPlotterPlugIn : public DisplayPlugIn {
    Q_OBJECT

  public:
    explicit PenPlotterPlugIn(QWidget* parent);
    double SpanSeconds() const { return m_span; }
    std::size_t SampleCount() const { return m_samples.size(); }
    // The newest sample: time and value.
    std::pair<double, float> LastSample() const {
        return m_samples.empty() ? std::pair<double, float>{0, 0} : m_samples.back();
    }

  protected:
    std::vector<std::pair<std::string, std::string>> Settings() const override;
    bool ApplySetting(const std::string& key, const std::string& value) override;
    void Sampled() override;
    void paintEvent(QPaintEvent*) override;
    void wheelEvent(QWheelEvent* event) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    double m_span = 10;
    bool m_grid = true;
    std::deque<std::pair<double, float>> m_samples;
    QTimer m_scroll;  // the paper moves even when the value does not change
};

// The states of a string-scaled parameter as buttons, the current one lit; a click reports the
// state's index to the host (OnChange), which sends it to the ECU through a trigger.
class SwitchPlugIn : public DisplayPlugIn {
    Q_OBJECT

  public:
    explicit SwitchPlugIn(QWidget* parent) : DisplayPlugIn(parent) {}
    int SelectedState() const { return Current().state; }
    // The button of state i in widget coordinates (empty when there is none).
    QRectF StateRect(int i) const;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent*) override;

  private:
    int StateAt(const QPointF& p) const;
    int m_hover = -1;
};

}  // namespace calvora
