// Renders the details panel for each state to PNG files, at twice the panel's size, so that a
// person can look at them, and names every label too wide for one line beside its value, which
// the panel breaks over further lines:
//   corvane-render-panel OUTDIR
// Texts, numbers and the panel's direction follow the locale of the environment, as the
// program's do; to render in another language:
//   LC_ALL=ar_EG.UTF-8 corvane-render-panel OUTDIR

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFontMetrics>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "platform/qt/PanelHostView.h"
#include "platform/qt/QtTranslations.h"
#include "src/PowerHistory.h"
#include "src/PowerPanel.h"

namespace {

using corvane::AdapterRating;
using corvane::PowerSample;
using corvane::PowerState;

struct Scene {
  const char* name;
  PowerSample sample;
  PowerState state;
};

PowerSample onAdapter(double system, double adapter, double battery, std::int64_t level,
                      bool isCharging, bool isFull) {
  PowerSample sample;
  sample.system = system;
  sample.adapter = adapter;
  sample.battery = battery;
  sample.batteryLevel = level;
  sample.isExternalPowerConnected = true;
  sample.isCharging = isCharging;
  sample.isFullyCharged = isFull;
  sample.adapterRating = AdapterRating{.watts = 96, .volts = 20.0};
  return sample;
}

std::vector<Scene> scenes() {
  PowerSample desktop;
  desktop.system = 23.46;

  PowerSample slow = onAdapter(6.8, 9.1, 2.3, 41, true, false);
  slow.isSlowCharging = true;
  slow.adapterRating = AdapterRating{.watts = 15, .volts = 5.0};

  PowerSample onBattery;
  onBattery.system = 7.26;
  onBattery.battery = -7.26;
  onBattery.batteryLevel = 64;

  PowerSample unrated = onAdapter(14.2, 31.9, 17.7, 58, true, false);
  unrated.adapterRating.reset();

  PowerSample heavy = onAdapter(112.4, 94.8, -17.6, 47, false, false);
  heavy.adapterRating = AdapterRating{.watts = 96, .volts = 20.5};

  return {
      {"01-initial", PowerSample{}, PowerState::noBattery()},
      {"02-no-battery", desktop, PowerState::noBattery()},
      {"03-charging", onAdapter(12.34, 30.0, 17.66, 85, true, false), PowerState::charging(false)},
      {"04-charging-slow", slow, PowerState::charging(true)},
      {"05-charging-unrated", unrated, PowerState::charging(false)},
      {"06-charged", onAdapter(6.2, 6.3, 0.1, 100, false, true), PowerState::charged()},
      {"07-on-hold", onAdapter(6.9, 6.7, -0.2, 80, false, false), PowerState::onHold()},
      {"08-battery", onBattery, PowerState::battery()},
      {"09-battery-nothing-known", PowerSample{}, PowerState::battery()},
      {"10-assisted", heavy, PowerState::assisted()},
  };
}

// A panel with what the application keeps beside the reading: the last hour, the time left, the
// energy since the unplug, the charge limit.
struct HistoryScene {
  const char* name;
  PowerSample sample;
  PowerState state;
  std::shared_ptr<corvane::PowerHistory> history;
};

// An hour of a working laptop's draw, a sample a second: light use with bursts, a build in the
// middle, and the last `unpluggedMinutes` on battery.
std::shared_ptr<corvane::PowerHistory> workingHour(const PowerSample& last, int unpluggedMinutes,
                                                   std::optional<std::int64_t> limit) {
  auto history = std::make_shared<corvane::PowerHistory>();
  constexpr int kSeconds = 3600;
  const int unpluggedAt = kSeconds - unpluggedMinutes * 60;
  for (int second = 0; second <= kSeconds; ++second) {
    const double minute = second / 60.0;
    double draw = 7.0 + 2.5 * std::sin(minute / 3.0) + ((second / 7) % 5 == 0 ? 6.0 : 0.0);
    if (minute > 22 && minute < 31) {
      draw += 24.0;
    }
    PowerSample sample = last;
    sample.system = draw;
    const bool isOnBattery = second >= unpluggedAt && !last.isExternalPowerConnected;
    sample.isExternalPowerConnected = !isOnBattery;
    sample.battery = isOnBattery && last.batteryLevel ? -draw : last.battery;
    history->record(corvane::foundation::Date(second), second == kSeconds ? last : sample,
                    corvane::BatteryEnergy{.wattHours = 38.4, .fullWattHours = 58.0}, limit);
  }
  return history;
}

std::vector<HistoryScene> historyScenes() {
  PowerSample onBattery;
  onBattery.system = 9.84;
  onBattery.battery = -9.84;
  onBattery.batteryLevel = 66;

  PowerSample charging = onAdapter(11.2, 30.0, 18.8, 66, true, false);
  PowerSample held = onAdapter(6.9, 6.7, -0.2, 80, false, false);

  PowerSample desktop;
  desktop.system = 23.46;

  return {
      {"11-battery-last-hour", onBattery, PowerState::battery(),
       workingHour(onBattery, 40, std::nullopt)},
      {"12-charging-time-to-full", charging, PowerState::charging(false),
       workingHour(charging, 0, std::nullopt)},
      {"13-on-hold-charge-limit", held, PowerState::onHold(), workingHour(held, 0, 80)},
      {"14-no-battery-last-hour", desktop, PowerState::noBattery(),
       workingHour(desktop, 60, std::nullopt)},
  };
}

// Sizes `view` to fit what it shows and writes it, at twice its size, to NAME.png in `folder`
// (NAME-dark.png for the dark palette), naming the file on standard output; false, said on
// standard error, when the file can't be written.
bool renderAtFittingSize(QWidget& view, const QDir& folder, const char* name, bool isDark) {
  constexpr qreal kScale = 2;
  view.resize(view.sizeHint());
  QPixmap image(view.size() * kScale);
  image.setDevicePixelRatio(kScale);
  view.render(&image);
  const QString path = folder.filePath(QString::fromUtf8(name) + (isDark ? "-dark.png" : ".png"));
  if (!image.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
    return false;
  }
  std::printf("%s\n", path.toLocal8Bit().constData());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  std::setlocale(LC_ALL, "");
  const QString outdir = QString::fromLocal8Bit(argv[1]);

  // Drawn without a display, so that the renderings look the same on every machine.
  char platformOption[] = "-platform";
  char offscreen[] = "offscreen";
  std::vector<char*> arguments{argv[0], platformOption, offscreen};
  int qtArgc = static_cast<int>(arguments.size());
  QApplication application(qtArgc, arguments.data());
  // Qt's translations of a right-to-left language turn the panel around, as in the program.
  corvane::qt::installQtTranslations(application);

  if (!QDir().mkpath(outdir)) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }

  corvane::PowerModel model;
  corvane::qt::PanelHostView view(std::make_shared<corvane::PowerPanel>(model));
  const QPalette light = view.palette();
  // A dark desktop's colours, derived by Qt from a dark window colour.
  const QPalette dark(QColor(64, 64, 64), QColor(40, 40, 40));
  for (const bool isDark : {false, true}) {
    view.setPalette(isDark ? dark : light);
    for (const Scene& scene : scenes()) {
      // As the shell does: sample, then state, then the view at its fitting size.
      model.setSample(scene.sample);
      model.setState(scene.state);
      if (!renderAtFittingSize(view, QDir(outdir), scene.name, isDark)) {
        return 1;
      }
      for (const QWidget* label : view.findChildren<QWidget*>(QStringLiteral("label"))) {
        const int needed = QFontMetrics(label->font()).horizontalAdvance(label->accessibleName());
        if (!isDark && needed > label->width()) {
          std::fprintf(stderr, "%s: \"%s\" takes more than one line: %d points in %d\n", scene.name,
                       label->accessibleName().toUtf8().constData(), needed, label->width());
        }
      }
    }
    for (const HistoryScene& scene : historyScenes()) {
      corvane::PowerModel sceneModel;
      corvane::qt::PanelHostView sceneView(std::make_shared<corvane::PowerPanel>(
          sceneModel, std::string(corvane::kMacComputerLabel), scene.history.get()));
      sceneView.setPalette(isDark ? dark : light);
      sceneModel.setSample(scene.sample);
      sceneModel.setState(scene.state);
      if (!renderAtFittingSize(sceneView, QDir(outdir), scene.name, isDark)) {
        return 1;
      }
    }
  }
  return 0;
}
