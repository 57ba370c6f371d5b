#include "src/PowerPanel.h"

#include <utility>

#include "platform/Foundation.h"

namespace corvane {

// Reading formatters.

// Power model.

PowerSample PowerModel::sample() const {
  registrar.access(this, kSampleProperty);
  return storedSample;
}

void PowerModel::setSample(const PowerSample& sample) {
  registrar.withMutation(this, kSampleProperty, [&] { storedSample = sample; });
}

PowerState PowerModel::state() const {
  registrar.access(this, kStateProperty);
  return storedState;
}

void PowerModel::setState(PowerState state) {
  if (state == storedState) {
    storedState = state;
    return;
  }
  registrar.withMutation(this, kStateProperty, [&] { storedState = state; });
}

// Panel.

PanelRow readingRow(std::string label, std::optional<PanelColor> labelColor, std::string value,
                    std::optional<PanelColor> valueColor) {
  return PanelRow{
      .label = std::move(label),
      .value = std::move(value),
      .labelColor = labelColor.value_or(PanelColor::secondary),
      .valueColor = valueColor.value_or(PanelColor::primary),
  };
}

std::vector<PanelRow> powerRows(const PowerSample& sample, PowerState state) {
  PanelRow mac = readingRow(foundation::localizedString("Mac"), std::nullopt,
                            wattsText(sample.system, false), std::nullopt);
  PanelRow adapter = readingRow(foundation::localizedString("Power Adapter"), std::nullopt,
                                wattsText(sample.adapter, false), std::nullopt);
  std::optional<PanelColor> batteryColor;
  bool isAdapterFirst = false;
  switch (state.kind()) {
    case PowerState::Case::charging:
      batteryColor = PanelColor::green;
      isAdapterFirst = true;
      break;
    case PowerState::Case::charged:
    case PowerState::Case::onHold:
      isAdapterFirst = true;
      break;
    case PowerState::Case::assisted:
      batteryColor = PanelColor::orange;
      break;
    case PowerState::Case::battery:
    case PowerState::Case::noBattery:
      break;
  }
  PanelRow battery = readingRow(foundation::localizedString("Battery"), std::nullopt,
                                wattsText(sample.battery, true), batteryColor);
  if (isAdapterFirst) {
    return {std::move(adapter), std::move(mac), std::move(battery)};
  }
  return {std::move(mac), std::move(adapter), std::move(battery)};
}

std::vector<PanelItem> PowerPanel::content() const {
  const PowerSample sample = model.sample();
  const PowerState state = model.state();

  if (state == PowerState::noBattery()) {
    return {readingRow(foundation::localizedString("Mac"), std::nullopt,
                       wattsText(sample.system, false), std::nullopt)};
  }

  std::vector<PanelItem> items;
  for (PanelRow& row : powerRows(sample, state)) {
    items.emplace_back(std::move(row));
  }
  items.emplace_back(PanelDivider{});
  const bool isAssisted = state == PowerState::assisted();
  items.emplace_back(readingRow(statusText(state),
                                isAssisted ? std::optional(PanelColor::orange) : std::nullopt,
                                percentText(sample.batteryLevel), std::nullopt));
  if (sample.adapterRating) {
    items.emplace_back(readingRow(adapterRatingLabel(sample.adapterRating->watts), std::nullopt,
                                  voltsText(sample.adapterRating->volts), std::nullopt));
  } else {
    // A blank row keeps the panel's height whether or not the rating is known.
    items.emplace_back(readingRow(" ", std::nullopt, "", std::nullopt));
  }
  return items;
}

}  // namespace corvane
