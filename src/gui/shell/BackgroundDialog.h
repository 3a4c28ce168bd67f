#pragma once
// The "Background" dialog: page background colour, bitmap file and bitmap alignment.

#include <QDialog>
#include <cstdint>
#include <string>

#include "app/Background.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;

namespace calvora {

class CORVStringTable;
struct Settings;

class BackgroundDialog : public QDialog {
    Q_OBJECT
  public:
    BackgroundDialog(const Settings& settings, const CORVStringTable& strings,
                     QWidget* parent = nullptr);

    std::uint32_t Colour() const { return m_colour; }
    void SetColour(std::uint32_t colour);
    std::string Bitmap() const;
    BitmapMode Mode() const;

    // Colour, file and mode into "BackgroundColour", "BackgroundBitmap" and "BackgroundState".
    void Store(Settings& settings) const;

    // The filter of the file chooser as Qt writes it.
    static QString BitmapFilter();

  private:
    void ChooseColour();
    void Browse();

    std::uint32_t m_colour;
    QLabel* m_swatch = nullptr;
    QLineEdit* m_file = nullptr;
    QButtonGroup* m_alignment = nullptr;
};

}  // namespace calvora
