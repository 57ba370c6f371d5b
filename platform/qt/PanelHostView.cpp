#include "platform/qt/PanelHostView.h"

#include <QChar>
#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QRectF>
#include <QResizeEvent>
#include <QSizePolicy>
#include <QString>
#include <QStyle>
#include <QTextLayout>
#include <QTextOption>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

namespace corvane::qt {

namespace {

using swiftui::PanelColor;
using swiftui::PanelDivider;
using swiftui::PanelGraph;
using swiftui::PanelItem;
using swiftui::PanelRow;

constexpr int kHorizontalInset = 14;
constexpr int kVerticalInset = 6;
constexpr int kSpacing = 4;
constexpr int kDividerInset = 4;
// The graph's bars, below its caption line.
constexpr int kGraphHeight = 36;
constexpr int kGraphCaptionGap = 2;

QColor colorOf(PanelColor color, const QPalette& palette) {
  // The desktop names no green or orange of its own: these two keep their hue on light and dark
  // windows alike and stay legible on either.
  const bool isDark = palette.color(QPalette::Window).lightness() < 128;
  switch (color) {
    case PanelColor::secondary:
      return palette.color(QPalette::PlaceholderText);
    case PanelColor::primary:
      return palette.color(QPalette::WindowText);
    case PanelColor::green:
      return isDark ? QColor(48, 209, 88) : QColor(36, 138, 61);
    case PanelColor::orange:
      return isDark ? QColor(255, 159, 10) : QColor(201, 94, 0);
  }
  return palette.color(QPalette::WindowText);
}

// Whether every decimal digit in `text` is drawn as wide as the other nine digits of its script
// in `font`. Qt before 6.7 cannot ask a font for its tabular figures, but most desktop faces draw
// their digits tabular by default.
bool hasTabularDigits(const QFont& font, const QString& text) {
  const QFontMetricsF metrics(font);
  for (const char32_t character : text.toUcs4()) {
    if (QChar::category(character) != QChar::Number_DecimalDigit) {
      continue;
    }
    const char32_t zero = character - static_cast<char32_t>(QChar::digitValue(character));
    const qreal width = metrics.horizontalAdvance(QString::fromUcs4(&zero, 1));
    for (char32_t digit = zero + 1; digit < zero + 10; ++digit) {
      if (metrics.horizontalAdvance(QString::fromUcs4(&digit, 1)) != width) {
        return false;
      }
    }
  }
  return true;
}

// How a label too wide for its room goes on over further lines: broken between words, and inside
// a word only where that word alone is wider than the room.
QTextOption labelWrapping(Qt::Alignment alignment, Qt::LayoutDirection direction) {
  QTextOption option(alignment);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(direction);
  return option;
}

// The height of `text` laid out in `font` over lines `width` wide, including the taller lines of
// any fallback font its script is drawn in.
int wrappedHeight(const QString& text, const QFont& font, int width) {
  QTextLayout layout(text, font);
  layout.setTextOption(labelWrapping(Qt::AlignLeading, Qt::LayoutDirectionAuto));
  layout.beginLayout();
  qreal height = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    height += line.height();
  }
  layout.endLayout();
  return static_cast<int>(std::ceil(height));
}

// One text of a row, in one colour. A label takes whatever width its row leaves beside the value
// and, where it does not fit on one line, goes on over the next ones, so that no text widens the
// panel and none is cut; a value always gets its full width on one line.
class RowText final : public QWidget {
 public:
  enum class Role : std::uint8_t { label, value };

  RowText(Role textRole, QWidget* parent) : QWidget(parent), role(textRole) {
    // Named by role, so that a check of the rows finds the labels among the row texts.
    setObjectName(role == Role::label ? QStringLiteral("label") : QStringLiteral("value"));
    setSizePolicy(role == Role::label ? QSizePolicy::Ignored : QSizePolicy::Fixed,
                  QSizePolicy::Fixed);
  }

  void setContent(const QString& newText, PanelColor newColor) {
    if (newText == text && newColor == color) {
      return;
    }
    text = newText;
    color = newColor;
    // The text is drawn, not held by a text widget, so assistive tools read it from here.
    setAccessibleName(text);
    if (role == Role::value) {
      setFont(valueFont());
    }
    updateGeometry();
    update();
  }

  [[nodiscard]] QSize sizeHint() const override {
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(text), linesHeight()};
  }

  [[nodiscard]] QSize minimumSizeHint() const override {
    return role == Role::label ? QSize(0, linesHeight()) : sizeHint();
  }

  // A label's room: the width its row leaves it, which decides how many lines it takes.
  void setRoom(int newRoom) {
    if (newRoom != room) {
      room = newRoom;
      updateGeometry();
    }
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    // Texts run in the panel's direction, not one guessed from their first letter: a signed
    // Arabic reading starts with a right-to-left mark and would otherwise put its unit first.
    painter.setLayoutDirection(layoutDirection());
    painter.setPen(colorOf(color, palette()));
    const Qt::Alignment alignment = QStyle::visualAlignment(
        layoutDirection(),
        (role == Role::label ? Qt::AlignLeading : Qt::AlignTrailing) | Qt::AlignVCenter);
    // Whether a text fits on one line is decided with the metrics it was laid out with: rendered
    // at another scale, its glyphs may come out a fraction of a pixel wider, and that must not
    // break the line.
    if (role == Role::label && fontMetrics().horizontalAdvance(text) > width()) {
      painter.drawText(QRectF(rect()), text,
                       labelWrapping(alignment & Qt::AlignHorizontal_Mask, layoutDirection()));
      return;
    }
    painter.drawText(rect(), static_cast<int>(alignment) | Qt::TextDontClip, text);
  }

 private:
  // The body font where its digits are tabular; otherwise the system's fixed-pitch font at the
  // body size, whose digits always are.
  [[nodiscard]] QFont valueFont() const {
    const QFont body = parentWidget()->font();
    if (hasTabularDigits(body, text)) {
      return {};
    }
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (body.pointSizeF() > 0) {
      fixed.setPointSizeF(body.pointSizeF());
    } else {
      fixed.setPixelSize(body.pixelSize());
    }
    return fixed;
  }

  // The height of the text's lines: one, or as many as the label takes in its room.
  [[nodiscard]] int linesHeight() const {
    const QFontMetrics metrics = fontMetrics();
    if (role == Role::value) {
      return metrics.height();
    }
    const int width = std::min(room, metrics.horizontalAdvance(text) + 1);
    return std::max(metrics.height(), wrappedHeight(text, font(), std::max(width, 1)));
  }

  const Role role;
  int room = std::numeric_limits<int>::max();
  QString text;
  PanelColor color = PanelColor::primary;
};

// A thin line across the content width, inset above and below.
class Divider final : public QWidget {
 public:
  explicit Divider(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  }

  [[nodiscard]] QSize sizeHint() const override { return {0, 2 * kDividerInset + 1}; }
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    QColor line = palette().color(QPalette::WindowText);
    line.setAlpha(56);
    painter.fillRect(0, kDividerInset, width(), 1, line);
  }
};

// A small bar graph below a caption line: bars in the primary text colour, softened, on a faint
// band, so that it reads on light and dark windows alike. Time runs in the panel's direction: the
// latest slot on the trailing side.
class Graph final : public QWidget {
 public:
  explicit Graph(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  }

  void setContent(const PanelGraph& newGraph) {
    if (newGraph == graph) {
      return;
    }
    graph = newGraph;
    setAccessibleName(QString::fromStdString(graph.label));
    update();
  }

  [[nodiscard]] QSize sizeHint() const override {
    return {0, fontMetrics().height() + kGraphCaptionGap + kGraphHeight};
  }
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setLayoutDirection(layoutDirection());
    const int captionHeight = fontMetrics().height();
    const QRect caption(0, 0, width(), captionHeight);
    painter.setPen(colorOf(PanelColor::secondary, palette()));
    const QString scale = QString::fromStdString(graph.scaleLabel);
    const int scaleWidth = fontMetrics().horizontalAdvance(scale);
    painter.drawText(caption,
                     static_cast<int>(QStyle::visualAlignment(
                         layoutDirection(), Qt::AlignTrailing | Qt::AlignVCenter)),
                     scale);
    const int labelWidth = std::max(0, width() - scaleWidth - kSpacing);
    painter.drawText(
        QStyle::visualRect(layoutDirection(), caption, QRect(0, 0, labelWidth, captionHeight)),
        static_cast<int>(
            QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading | Qt::AlignVCenter)),
        fontMetrics().elidedText(QString::fromStdString(graph.label), Qt::ElideRight, labelWidth));

    const QRectF area(0, captionHeight + kGraphCaptionGap, width(), kGraphHeight);
    QColor band = palette().color(QPalette::WindowText);
    band.setAlpha(20);
    painter.fillRect(area, band);
    if (graph.heights.empty()) {
      return;
    }
    QColor bar = palette().color(QPalette::WindowText);
    bar.setAlpha(170);
    const double slotWidth = area.width() / static_cast<double>(graph.heights.size());
    const bool isRightToLeft = layoutDirection() == Qt::RightToLeft;
    for (std::size_t index = 0; index < graph.heights.size(); ++index) {
      const auto& height = graph.heights[index];
      if (!height) {
        continue;
      }
      const double barHeight = std::max(1.0, *height * area.height());
      const double offset = static_cast<double>(index) * slotWidth;
      const double left = isRightToLeft ? area.right() - offset - slotWidth : area.left() + offset;
      painter.fillRect(QRectF(left, area.bottom() - barHeight, slotWidth, barHeight), bar);
    }
  }

 private:
  PanelGraph graph;
};

}  // namespace

PanelHostView::PanelHostView(std::shared_ptr<const swiftui::View> rootView, QWidget* parent)
    : QWidget(parent), root(std::move(rootView)), stack(new QVBoxLayout(this)) {
  stack->setContentsMargins(kHorizontalInset, kVerticalInset, kHorizontalInset, kVerticalInset);
  stack->setSpacing(kSpacing);
  // At least kWidth, and as wide as a host gives: a menu wider than the panel for its own items
  // gets the rows to its edge.
  setMinimumWidth(kWidth);
  setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
  // Laid out at its fitting width until a host gives it another, not at a new window's default.
  resize(kWidth, 0);
  evaluate();
}

PanelHostView::~PanelHostView() = default;

QSize PanelHostView::sizeHint() const {
  return {kWidth, stack->totalSizeHint().height()};
}

QSize PanelHostView::minimumSizeHint() const {
  return {kWidth, stack->totalMinimumSize().height()};
}

void PanelHostView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (event->size().width() != event->oldSize().width() && fitLabels()) {
    stack->activate();
  }
}

bool PanelHostView::fitLabels() {
  const int content = std::max(width(), kWidth) - 2 * kHorizontalInset;
  bool isChanged = false;
  for (int index = 0; index < stack->count(); ++index) {
    QLayout* row = stack->itemAt(index)->layout();
    if (row == nullptr) {
      continue;
    }
    auto* label = static_cast<RowText*>(row->itemAt(0)->widget());
    const QWidget* value = row->itemAt(1)->widget();
    const int room = content - value->sizeHint().width() - std::max(row->spacing(), 0);
    const int before = label->sizeHint().height();
    label->setRoom(room);
    if (label->sizeHint().height() != before) {
      row->invalidate();
      isChanged = true;
    }
  }
  return isChanged;
}

void PanelHostView::evaluate() {
  display(tracker.track([this] { return root->content(); }, [this] { evaluate(); }));
}

void PanelHostView::display(const std::vector<PanelItem>& items) {
  const auto isSameShape = [&] {
    if (items.size() != shown.size()) {
      return false;
    }
    for (std::size_t index = 0; index < items.size(); ++index) {
      if (items[index].index() != shown[index].index()) {
        return false;
      }
    }
    return true;
  };
  if (!isSameShape()) {
    std::vector<QWidget*> made;
    while (QLayoutItem* item = stack->takeAt(0)) {
      if (QLayout* row = item->layout()) {
        while (QLayoutItem* text = row->takeAt(0)) {
          delete text->widget();
          delete text;
        }
      }
      delete item->widget();
      delete item;
    }
    for (const PanelItem& item : items) {
      if (std::holds_alternative<PanelDivider>(item)) {
        made.push_back(new Divider(this));
        stack->addWidget(made.back());
        continue;
      }
      if (std::holds_alternative<PanelGraph>(item)) {
        stack->addWidget(new Graph(this));
        continue;
      }
      auto* row = new QHBoxLayout;
      row->setContentsMargins(0, 0, 0, 0);
      // The style's own gap between label and value, not the stack's that a row would inherit.
      if (const int spacing =
              style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, this);
          spacing >= 0) {
        row->setSpacing(spacing);
      }
      made.push_back(new RowText(RowText::Role::label, this));
      row->addWidget(made.back(), 1);
      made.push_back(new RowText(RowText::Role::value, this));
      row->addWidget(made.back());
      stack->addLayout(row);
    }
    // Extra height, if the host gives any, goes below the rows.
    stack->addStretch();
    // Widgets made inside a view on screen show only at the next event, and until then the
    // layout leaves them out of the size: a menu open while the rows change would be sized
    // without them.
    if (isVisible()) {
      for (QWidget* widget : made) {
        widget->show();
      }
    }
  }

  for (std::size_t index = 0; index < items.size(); ++index) {
    if (const auto* graph = std::get_if<PanelGraph>(&items[index])) {
      static_cast<Graph*>(stack->itemAt(static_cast<int>(index))->widget())->setContent(*graph);
      continue;
    }
    const auto* row = std::get_if<PanelRow>(&items[index]);
    if (row == nullptr) {
      continue;
    }
    QLayout* rowLayout = stack->itemAt(static_cast<int>(index))->layout();
    static_cast<RowText*>(rowLayout->itemAt(0)->widget())
        ->setContent(QString::fromStdString(row->label), row->labelColor);
    static_cast<RowText*>(rowLayout->itemAt(1)->widget())
        ->setContent(QString::fromStdString(row->value), row->valueColor);
    rowLayout->invalidate();
  }
  shown = items;
  fitLabels();

  // Lay out now rather than at the next event, so that a size asked for right after a write, and
  // a rendering, already show the new rows.
  stack->invalidate();
  stack->activate();
}

}  // namespace corvane::qt
