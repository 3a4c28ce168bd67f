#pragma once
// "Map Indexing Changed" and "Map Reformatted": what a send of a map with changed break points
// or a changed shape is to do, with the maps that share its axes.

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;

namespace calvora {

class CSendChoiceDialog : public QDialog {
    Q_OBJECT
  public:
    enum class Kind { IndexingChanged, Reformatted };
    CSendChoiceDialog(Kind kind, const std::vector<std::string>& affected,
                      QWidget* parent = nullptr);
    // The chosen type (0 ...), after OK.
    int Type() const;
    void SetType(int type);

  private:
    QButtonGroup* m_choices = nullptr;
};

}  // namespace calvora
