#include "platform/qt/PanelHostView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QFontMetrics>
#include <QImage>
#include <QLayout>
#include <QPalette>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/PowerPanel.h"
#include "tests/platform/foundation/ScopedProcessLocale.h"

namespace corvane::qt {
namespace {

constexpr int kInset = 14;

// The texts the view shows, top to bottom, label then value.
QStringList shownTexts(const QWidget& view) {
  QStringList texts;
  for (const QWidget* child : view.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->accessibleName().isNull()) {
      texts.append(child->accessibleName());
    }
  }
  return texts;
}

PowerSample chargingSample() {
  PowerSample sample;
  sample.system = 12.34;
  sample.adapter = 30;
  sample.battery = 17.66;
  sample.batteryLevel = 85;
  sample.isExternalPowerConnected = true;
  sample.adapterRating = AdapterRating{.watts = 96, .volts = 20};
  return sample;
}

PowerSample batterySample() {
  PowerSample sample;
  sample.system = 7.26;
  sample.battery = -7.26;
  sample.batteryLevel = 64;
  return sample;
}

// The expected fitting height: the insets, one text line per row, the gaps between the items
// and the divider's line with its own insets.
int heightOf(const QWidget& view, int rows, int dividers) {
  const int items = rows + dividers;
  return 2 * 6 + rows * QFontMetrics(view.font()).height() + (items - 1) * 4 + dividers * 9;
}

class PanelHostViewTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "en_US.UTF-8"), nullptr); }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }

  void write(const PowerSample& sample, PowerState state) {
    model.setSample(sample);
    model.setState(state);
  }

  PowerModel model;
};

TEST_F(PanelHostViewTest, ShowsTheInitialModelAsTheNoBatteryLayout) {
  const PanelHostView view(std::make_shared<PowerPanel>(model));
  EXPECT_EQ(shownTexts(view), (QStringList{"Mac", QString::fromUtf8("\u2013 W")}));
}

TEST_F(PanelHostViewTest, IsAlways260WideAndKeepsItsTextsInside) {
  PowerSample longTexts = chargingSample();
  longTexts.system = 123456789.0;
  longTexts.adapterRating =
      AdapterRating{.watts = std::numeric_limits<std::int64_t>::max(), .volts = 20};
  const struct {
    const char* name;
    PowerSample sample;
    PowerState state;
  } cases[] = {
      {"short texts", PowerSample{}, PowerState::noBattery()},
      {"usual texts", chargingSample(), PowerState::charging(false)},
      {"long status line", batterySample(), PowerState::assisted()},
      {"long rating label and long values", longTexts, PowerState::charging(true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.sample, c.state);
    PanelHostView view(std::make_shared<PowerPanel>(model));
    view.resize(view.sizeHint());

    EXPECT_EQ(view.sizeHint().width(), PanelHostView::kWidth);
    EXPECT_EQ(view.width(), PanelHostView::kWidth);
    for (const QWidget* child : view.findChildren<QWidget*>()) {
      SCOPED_TRACE(child->accessibleName().toStdString());
      EXPECT_GE(child->geometry().left(), kInset);
      EXPECT_LE(child->geometry().right(), PanelHostView::kWidth - kInset - 1);
    }
  }
}

TEST_F(PanelHostViewTest, FittingHeightFollowsTheRows) {
  PowerSample unrated = chargingSample();
  unrated.adapterRating.reset();
  const struct {
    const char* name;
    PowerSample sample;
    PowerState state;
    int rows;
    int dividers;
  } cases[] = {
      {"no battery", chargingSample(), PowerState::noBattery(), 1, 0},
      {"charging with a rating", chargingSample(), PowerState::charging(false), 5, 1},
      {"charging without a rating", unrated, PowerState::charging(false), 5, 1},
      {"battery with nothing known", PowerSample{}, PowerState::battery(), 5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.sample, c.state);
    const PanelHostView view(std::make_shared<PowerPanel>(model));
    EXPECT_EQ(view.sizeHint().height(), heightOf(view, c.rows, c.dividers));
  }
}

// Off screen, and on screen as in an open menu, where new rows would otherwise only show at the
// next event.
TEST_F(PanelHostViewTest, SizeAskedRightAfterAWriteFitsTheWrittenValues) {
  for (const bool isOnScreen : {false, true}) {
    SCOPED_TRACE(isOnScreen ? "on screen" : "off screen");
    write(PowerSample{}, PowerState::noBattery());
    PanelHostView view(std::make_shared<PowerPanel>(model));
    if (isOnScreen) {
      view.show();
    }
    const int noBatteryHeight = view.sizeHint().height();
    EXPECT_EQ(noBatteryHeight, heightOf(view, 1, 0));

    write(batterySample(), PowerState::battery());
    EXPECT_EQ(view.sizeHint(), QSize(PanelHostView::kWidth, heightOf(view, 5, 1)));

    model.setState(PowerState::noBattery());
    EXPECT_EQ(view.sizeHint().height(), noBatteryHeight);
    model.setState(PowerState::battery());
    EXPECT_EQ(view.sizeHint().height(), heightOf(view, 5, 1));
  }
}

TEST_F(PanelHostViewTest, ShowsEachWriteAtOnce) {
  const PanelHostView view(std::make_shared<PowerPanel>(model));
  write(chargingSample(), PowerState::charging(false));
  EXPECT_EQ(shownTexts(view),
            (QStringList{"Power Adapter", "30.0 W", "Mac", "12.3 W", "Battery", "+17.7 W",
                         "Charging", "85%", "96 W Power Adapter", "20 V"}));

  // A sample alone, with the state unchanged, still reaches the view.
  PowerSample next = chargingSample();
  next.system = 9.96;
  next.adapterRating.reset();
  model.setSample(next);
  EXPECT_EQ(shownTexts(view), (QStringList{"Power Adapter", "30.0 W", "Mac", "10.0 W", "Battery",
                                           "+17.7 W", "Charging", "85%", " ", ""}));

  model.setState(PowerState::battery());
  EXPECT_EQ(shownTexts(view).mid(0, 4), (QStringList{"Mac", "10.0 W", "Power Adapter", "30.0 W"}));
}

// Every language the catalogs hold, and English.
constexpr const char* kLocales[] = {"en_US.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8",
                                    "it_IT.UTF-8", "pt_BR.UTF-8", "nl_NL.UTF-8", "pl_PL.UTF-8",
                                    "ru_RU.UTF-8", "ja_JP.UTF-8", "zh_CN.UTF-8", "ar_EG.UTF-8"};

// Renders the panel of every state with the widest values each row can show beside its label
// (three-digit watts, a full battery, a three-digit rating at a two-digit voltage) and hands each
// label, laid out, to `check`, in every language.
void forEveryLabel(
    const QFont* font,
    const std::function<void(const QWidget& label, const std::string& where)>& check) {
  PowerSample widest = chargingSample();
  widest.system = 188.8;
  widest.adapter = 100.8;
  widest.battery = -88.8;
  widest.batteryLevel = 100;
  widest.adapterRating = AdapterRating{.watts = 240, .volts = 48.8};
  const struct {
    const char* name;
    PowerState state;
  } states[] = {
      {"no battery", PowerState::noBattery()},
      {"charging", PowerState::charging(false)},
      {"charging slowly", PowerState::charging(true)},
      {"charged", PowerState::charged()},
      {"on hold", PowerState::onHold()},
      {"battery", PowerState::battery()},
      {"assisted", PowerState::assisted()},
  };
  corvane::testing::ScopedProcessLocale processLocale;
  for (const char* locale : kLocales) {
    ASSERT_TRUE(processLocale.set(LC_ALL, locale)) << locale;
    for (const auto& c : states) {
      PowerModel model;
      PanelHostView view(std::make_shared<PowerPanel>(model));
      if (font != nullptr) {
        view.setFont(*font);
      }
      model.setSample(widest);
      model.setState(c.state);
      view.resize(view.sizeHint());
      const auto labels = view.findChildren<QWidget*>(QStringLiteral("label"));
      ASSERT_FALSE(labels.isEmpty());
      for (const QWidget* label : labels) {
        check(*label, std::string(locale) + ", " + c.name + ": \"" +
                          label->accessibleName().toStdString() + "\"");
      }
    }
  }
}

TEST(PanelHostViewLanguages, EveryLabelFitsOnOneLineAtTheBodySize) {
  forEveryLabel(nullptr, [](const QWidget& label, const std::string& where) {
    EXPECT_LE(QFontMetrics(label.font()).horizontalAdvance(label.accessibleName()), label.width())
        << where;
  });
}

TEST(PanelHostViewLanguages, NoLabelIsCutAtALargeDesktopFont) {
  // A desktop's body text can be larger than the toolkit's default: a label that no longer fits
  // beside its value goes on over another line, all of it inside its room.
  QFont large = QApplication::font();
  large.setPointSizeF(13);
  int wrapped = 0;
  forEveryLabel(&large, [&](const QWidget& label, const std::string& where) {
    const QFontMetrics metrics(label.font());
    EXPECT_EQ(metrics.height(), QFontMetrics(large).height()) << where;
    const QRect needed = metrics.boundingRect(QRect(0, 0, label.width(), 1 << 20), Qt::TextWordWrap,
                                              label.accessibleName());
    EXPECT_LE(needed.width(), label.width()) << where;
    EXPECT_LE(needed.height(), label.height()) << where;
    EXPECT_GE(label.geometry().left(), kInset) << where;
    EXPECT_LE(label.geometry().right(), PanelHostView::kWidth - kInset - 1) << where;
    if (needed.height() > metrics.height()) {
      ++wrapped;
    }
  });
  // The size is one at which some labels do wrap, or this would show nothing.
  EXPECT_GT(wrapped, 0);
}

// Counts the pixels of a rendering that are clearly green or clearly orange.
struct Hues {
  int green = 0;
  int orange = 0;
};

Hues huesIn(QWidget& view) {
  view.resize(view.sizeHint());
  const QImage image = view.grab().toImage();
  Hues hues;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel.green() > pixel.red() + 60 && pixel.green() > pixel.blue() + 60) {
        ++hues.green;
      }
      if (pixel.red() > pixel.green() + 60 && pixel.green() > pixel.blue() + 40) {
        ++hues.orange;
      }
    }
  }
  return hues;
}

TEST_F(PanelHostViewTest, DrawsGreenOnlyWhileChargingAndOrangeOnlyWhileAssisted) {
  const struct {
    PowerState state;
    bool hasGreen;
    bool hasOrange;
  } cases[] = {
      {PowerState::charging(false), true, false}, {PowerState::charging(true), true, false},
      {PowerState::charged(), false, false},      {PowerState::onHold(), false, false},
      {PowerState::battery(), false, false},      {PowerState::assisted(), false, true},
      {PowerState::noBattery(), false, false},
  };
  PanelHostView view(std::make_shared<PowerPanel>(model));
  const QPalette light = view.palette();
  const QPalette dark(QColor(64, 64, 64), QColor(40, 40, 40));
  for (const bool isDark : {false, true}) {
    SCOPED_TRACE(isDark ? "dark" : "light");
    view.setPalette(isDark ? dark : light);
    for (const auto& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.state.kind()) * 2 + (c.state.isSlow() ? 1 : 0));
      write(chargingSample(), c.state);
      const Hues hues = huesIn(view);
      EXPECT_EQ(hues.green > 0, c.hasGreen);
      EXPECT_EQ(hues.orange > 0, c.hasOrange);
    }
  }
}

// Where each row's two texts sit in the view, found through its layout: the label first, then the
// value.
struct RowPlaces {
  QRect label;
  QRect value;
  QString valueText;
};

std::vector<RowPlaces> rowPlaces(const QWidget& view) {
  std::vector<RowPlaces> rows;
  const QLayout* stack = view.layout();
  for (int index = 0; index < stack->count(); ++index) {
    const QLayout* row = stack->itemAt(index)->layout();
    if (row == nullptr || row->count() < 2) {
      continue;
    }
    const QWidget* value = row->itemAt(1)->widget();
    rows.push_back(
        {row->itemAt(0)->widget()->geometry(), value->geometry(), value->accessibleName()});
  }
  return rows;
}

// The first and last columns of `image` inside `band` holding a pixel unlike `background`; an
// empty range (first > last) when nothing is drawn there.
std::pair<int, int> inkColumns(const QImage& image, const QRect& band, const QColor& background) {
  int first = std::numeric_limits<int>::max();
  int last = std::numeric_limits<int>::min();
  for (int y = band.top(); y <= band.bottom(); ++y) {
    for (int x = band.left(); x <= band.right(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green()) +
              std::abs(pixel.blue() - background.blue()) >
          96) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
    }
  }
  return {first, last};
}

// Labels start at the leading edge and values end at the trailing one, in either direction: a
// value drawn just after its label, or a label pushed to the middle, shows up in the pixels.
TEST_F(PanelHostViewTest, DrawsLabelsAtTheLeadingEdgeAndValuesAtTheTrailingEdge) {
  // Glyphs may end a pixel or two short of their advance; a misplaced text is far off.
  constexpr int kTolerance = 3;
  const QColor background(255, 255, 255);
  QPalette palette(QColor(0, 0, 0), background);
  palette.setColor(QPalette::WindowText, QColor(0, 0, 0));
  palette.setColor(QPalette::PlaceholderText, QColor(0, 0, 0));
  write(chargingSample(), PowerState::charged());
  for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
    PanelHostView view(std::make_shared<PowerPanel>(model));
    view.setPalette(palette);
    view.setLayoutDirection(direction);
    view.resize(view.sizeHint());
    const QImage image = view.grab().toImage();
    const std::vector<RowPlaces> rows = rowPlaces(view);
    ASSERT_EQ(rows.size(), 5u);
    for (const RowPlaces& row : rows) {
      SCOPED_TRACE(row.valueText.toStdString());
      const QRect band(0, row.value.top(), image.width(), row.value.height());
      const auto [first, last] = inkColumns(image, band, background);
      ASSERT_LE(first, last);
      const int leadingInk = direction == Qt::LeftToRight ? first : last;
      const int trailingInk = direction == Qt::LeftToRight ? last : first;
      const int leadingEdge = direction == Qt::LeftToRight ? kInset : image.width() - 1 - kInset;
      const int trailingEdge = direction == Qt::LeftToRight ? image.width() - 1 - kInset : kInset;
      EXPECT_LE(std::abs(leadingInk - leadingEdge), kTolerance);
      EXPECT_LE(std::abs(trailingInk - trailingEdge), kTolerance);
      // The ink at the trailing edge is the value's.
      const auto [valueFirst, valueLast] = inkColumns(image, row.value, background);
      ASSERT_LE(valueFirst, valueLast);
      EXPECT_EQ(direction == Qt::LeftToRight ? valueLast : valueFirst, trailingInk);
    }
  }
}

// Counts the pixels inside `area` that are clearly red and clearly blue.
std::pair<int, int> redAndBlueIn(const QImage& image, const QRect& area) {
  int red = 0;
  int blue = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel.red() > pixel.green() + 60 && pixel.red() > pixel.blue() + 60) {
        ++red;
      }
      if (pixel.blue() > pixel.red() + 60 && pixel.blue() > pixel.green() + 60) {
        ++blue;
      }
    }
  }
  return {red, blue};
}

// The label takes the palette's secondary (placeholder) text colour and the value its primary
// (window) text colour, told apart here by giving the two different hues.
TEST_F(PanelHostViewTest, DrawsLabelsInTheSecondaryStyleAndValuesInThePrimary) {
  QPalette palette(QColor(0, 0, 0), QColor(255, 255, 255));
  palette.setColor(QPalette::WindowText, QColor(200, 0, 0));
  palette.setColor(QPalette::PlaceholderText, QColor(0, 0, 200));
  const struct {
    const char* name;
    PowerState state;
    std::size_t rows;
  } cases[] = {
      {"charged", PowerState::charged(), 5},
      {"on battery", PowerState::battery(), 5},
      {"no battery", PowerState::noBattery(), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(chargingSample(), c.state);
    PanelHostView view(std::make_shared<PowerPanel>(model));
    view.setPalette(palette);
    view.resize(view.sizeHint());
    const QImage image = view.grab().toImage();
    const std::vector<RowPlaces> rows = rowPlaces(view);
    ASSERT_EQ(rows.size(), c.rows);
    for (const RowPlaces& row : rows) {
      SCOPED_TRACE(row.valueText.toStdString());
      const auto [labelRed, labelBlue] = redAndBlueIn(image, row.label);
      const auto [valueRed, valueBlue] = redAndBlueIn(image, row.value);
      EXPECT_GT(labelBlue, 0);
      EXPECT_EQ(labelRed, 0);
      EXPECT_GT(valueRed, 0);
      EXPECT_EQ(valueBlue, 0);
    }
  }
}

// A write that still reached the destroyed view would touch freed memory, which the sanitizer
// build reports.
// A root view of one graph whose only value is its oldest slot, at full height.
class OldestSlotGraph final : public swiftui::View {
 public:
  [[nodiscard]] std::vector<PanelItem> content() const override {
    swiftui::PanelGraph graph{.label = "Last Hour", .scaleLabel = "20 W", .heights = {}};
    graph.heights.assign(10, std::nullopt);
    graph.heights.front() = 1.0;
    return {graph};
  }
};

// Time runs in the panel's reading direction: the oldest slot on the leading side.
TEST_F(PanelHostViewTest, DrawsTheGraphFromTheLeadingSide) {
  const QColor background(255, 255, 255);
  QPalette palette(QColor(0, 0, 0), background);
  palette.setColor(QPalette::WindowText, QColor(0, 0, 0));
  for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    SCOPED_TRACE(direction == Qt::LeftToRight ? "left to right" : "right to left");
    PanelHostView view(std::make_shared<OldestSlotGraph>());
    view.setPalette(palette);
    view.setLayoutDirection(direction);
    view.resize(view.sizeHint());
    const QImage image = view.grab().toImage();
    QWidget* graph = nullptr;
    for (QWidget* child : view.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (child->accessibleName() == QStringLiteral("Last Hour")) {
        graph = child;
      }
    }
    ASSERT_NE(graph, nullptr);
    // The bars' band: below the caption line, to the graph's foot.
    const QRect geometry = graph->geometry();
    const int barsTop = geometry.top() + QFontMetrics(view.font()).height() + 4;
    int first = std::numeric_limits<int>::max();
    int last = -1;
    for (int y = barsTop; y <= geometry.bottom(); ++y) {
      for (int x = geometry.left(); x <= geometry.right(); ++x) {
        if (image.pixelColor(x, y).lightness() < 128) {
          first = std::min(first, x);
          last = std::max(last, x);
        }
      }
    }
    ASSERT_LE(first, last);
    // One slot of ten: a tenth of the width, at the leading edge.
    const int slot = geometry.width() / 10;
    EXPECT_LE(last - first, slot + 1);
    if (direction == Qt::LeftToRight) {
      EXPECT_LE(std::abs(first - geometry.left()), 1);
    } else {
      EXPECT_LE(std::abs(last - geometry.right()), 1);
    }
  }
}

TEST_F(PanelHostViewTest, StopsFollowingTheModelWhenDestroyed) {
  auto view = std::make_unique<PanelHostView>(std::make_shared<PowerPanel>(model));
  view.reset();
  write(chargingSample(), PowerState::charging(false));
  EXPECT_EQ(model.state(), PowerState::charging(false));
}

}  // namespace
}  // namespace corvane::qt
