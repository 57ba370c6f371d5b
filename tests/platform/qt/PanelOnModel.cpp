/*
 * Builds PowerPanel views over the PowerModel this object owns: makePanel gives a hosting view a
 * new shared panel, and rowTexts builds a short-lived panel just to list its rows.
 */
#include "tests/platform/qt/PanelOnModel.h"

#include <QString>

#include <variant>

#include "src/PowerPanel.h"

namespace corvane::qt::bustests {

PanelOnModel::PanelOnModel() : shownModel(std::make_unique<PowerModel>()) {}

// Defaulted here, where PowerModel is a complete type, because the unique_ptr member's deleter
// needs the full type and the header only declares it.
PanelOnModel::~PanelOnModel() = default;

std::shared_ptr<const swiftui::View> PanelOnModel::makePanel() const {
  return std::make_shared<PowerPanel>(*shownModel);
}

QStringList PanelOnModel::rowTexts() const {
  QStringList rows;
  for (const PanelItem& panelItem : PowerPanel{*shownModel}.content()) {
    if (const auto* row = std::get_if<PanelRow>(&panelItem)) {
      rows.append(QString::fromStdString(row->label + "  " + row->value));
    }
  }
  return rows;
}

}  // namespace corvane::qt::bustests
