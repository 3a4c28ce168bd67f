#pragma once
// The "Preferences" property sheet: five pages over the values of PreferenceValues. The sheet
// only shows and collects them; reading and writing the settings is the model's.

#include <QDialog>
#include <array>

#include "app/Preferences.h"

class QCheckBox;
class QComboBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabWidget;

namespace calvora {

class CORVStringTable;
class Prompts;

class PreferencesSheet : public QDialog {
    Q_OBJECT
  public:
    PreferencesSheet(const PreferenceValues& values, bool canDriverInstalled,
                     const CORVStringTable& strings, Prompts& prompts, QWidget* parent = nullptr);

    // The values as the pages hold them now.
    PreferenceValues Values() const;
    void SetColour(std::size_t index, std::uint32_t colour);

    void accept() override;

  private:
    QWidget* Rs232Page();
    QWidget* CanPage(bool canDriverInstalled);
    QWidget* ColoursPage();
    QWidget* ConfigurationPage(const CORVStringTable& strings);
    QWidget* MiscellaneousPage();
    void UpdateCanBoxes();
    void ChooseColour(std::size_t index);
    void ShowColour(std::size_t index);

    PreferenceValues m_before;
    PreferenceValues m_values;  // colours and the clear request, kept as they change
    Prompts& m_prompts;
    QTabWidget* m_pages = nullptr;
    QComboBox* m_baud = nullptr;
    QComboBox* m_packet = nullptr;
    std::array<QCheckBox*, kComPortSlots> m_com{};
    std::array<QComboBox*, kComPortSlots> m_comPath{};  // the slot's device, editable
    QCheckBox* m_canSearch = nullptr;
    std::array<QCheckBox*, kCanChannels> m_can{};
    std::array<QLabel*, kMapEditorColours> m_swatches{};
    QCheckBox* m_autoConfigure = nullptr;
    QCheckBox* m_prioritiseEC2 = nullptr;
    QCheckBox* m_notOnTop = nullptr;
    QCheckBox* m_statesNotSaved = nullptr;
    QCheckBox* m_fixedFolder = nullptr;
    QLineEdit* m_folder = nullptr;
};

}  // namespace calvora
