#pragma once
// The "** Secret Service Menu **" dialog: the service functions, of which only those that exist
// can be chosen.

#include <QDialog>
#include <array>

class QListWidget;

namespace calvora {

class ServiceMenuDialog : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kFunctions = 5;
    enum Function : int {
        ConvertEcfToEc2 = 0,
        DisablePin = 1,
        AddParameter = 2,
        RemoveParameter = 3,
        EditParameterTree = 4,
    };

    // available[f]: whether function f can run here.
    ServiceMenuDialog(const std::array<bool, kFunctions>& available, QWidget* parent = nullptr);

    // The chosen function, or -1.
    int Chosen() const;
    bool Available(int function) const;
    QListWidget* List() const { return m_list; }

  private:
    QListWidget* m_list = nullptr;
};

}  // namespace calvora
