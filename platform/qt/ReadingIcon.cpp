#include "platform/qt/ReadingIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace corvane::qt {

namespace {

// How far a number may be narrowed before it is made smaller instead: further, digits run into
// each other.
constexpr double kNarrowestSqueeze = 0.55;

// A character is a bidirectional mark, an isolate or a space the title pads with.
bool isFill(QChar character) {
  return character.isSpace() || character.category() == QChar::Other_Format;
}

// `path` scaled and moved so that its outline fills `height` from `top`, centred across `width`;
// narrowed, then shrunk, where it is wider than `width`.
QPainterPath fitted(const QPainterPath& path, double top, double height, double width,
                    double centre) {
  const QRectF bounds = path.boundingRect();
  if (bounds.isEmpty()) {
    return {};
  }
  double scale = height / bounds.height();
  double squeeze = 1.0;
  if (bounds.width() * scale > width) {
    squeeze = std::max(kNarrowestSqueeze, width / (bounds.width() * scale));
  }
  if (bounds.width() * scale * squeeze > width) {
    scale = width / (bounds.width() * squeeze);
  }
  const double drawnHeight = bounds.height() * scale;
  QTransform transform;
  transform.translate(centre - bounds.width() * scale * squeeze / 2,
                      top + (height - drawnHeight) / 2);
  transform.scale(scale * squeeze, scale);
  transform.translate(-bounds.left(), -bounds.top());
  return transform.map(path);
}

}  // namespace

std::optional<QString> wholeWatts(const QString& title) {
  qsizetype at = 0;
  while (at < title.size() && isFill(title.at(at))) {
    ++at;
  }
  QString digits;
  QChar zero;
  for (; at < title.size() && title.at(at).isDigit(); ++at) {
    const QChar digit = title.at(at);
    if (digits.isEmpty()) {
      zero = QChar(static_cast<char16_t>(digit.unicode() - digit.digitValue()));
    }
    digits.append(digit);
  }
  if (digits.isEmpty()) {
    return std::nullopt;
  }
  // The first digit after the separator decides the rounding; the title shows one.
  const bool isRoundedUp = at + 1 < title.size() && !title.at(at).isDigit() &&
                           !isFill(title.at(at)) && title.at(at + 1).isDigit() &&
                           title.at(at + 1).digitValue() >= 5;
  if (isRoundedUp) {
    qsizetype index = digits.size() - 1;
    for (; index >= 0; --index) {
      const int value = digits.at(index).digitValue();
      if (value < 9) {
        digits[index] = QChar(static_cast<char16_t>(zero.unicode() + value + 1));
        break;
      }
      digits[index] = zero;
    }
    if (index < 0) {
      digits.prepend(QChar(static_cast<char16_t>(zero.unicode() + 1)));
    }
  }
  // Leading zeros of a reading below one watt stay one zero.
  while (digits.size() > 1 && digits.at(0) == zero) {
    digits.remove(0, 1);
  }
  return digits;
}

ReadingIconLayout readingIconLayout(int pixels) {
  // Half the square for the number, a quarter for the "W", a pixel between them and the rest
  // shared above and below.
  const int numberHeight = static_cast<int>(std::lround(pixels * 0.5));
  const int unitHeight = std::max(3, static_cast<int>(std::lround(pixels * 0.25)));
  const int gap = std::max(1, pixels / 16);
  const int top = (pixels - numberHeight - gap - unitHeight) / 2;
  return {numberHeight, top, unitHeight, top + numberHeight + gap};
}

QImage drawReadingIcon(const std::optional<QString>& number, int pixels, const QColor& color,
                       const QFont& font) {
  QImage canvas(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  const ReadingIconLayout layout = readingIconLayout(pixels);
  QFont face = font;
  // Outlines are scaled to the pixels below; a large size keeps their curves smooth.
  face.setPointSizeF(48);
  face.setWeight(QFont::DemiBold);
  const double centre = pixels / 2.0;
  const double width = pixels - 2.0;

  QPainterPath numberPath;
  if (number) {
    numberPath.addText(0, 0, face, *number);
    numberPath = fitted(numberPath, layout.numberTop, layout.numberHeight, width, centre);
  } else {
    // The absent reading's dash: a bar across the number's middle.
    const double barWidth = pixels * 0.45;
    const double barHeight = std::max(2.0, pixels / 10.0);
    numberPath.addRect(QRectF(centre - barWidth / 2,
                              layout.numberTop + (layout.numberHeight - barHeight) / 2, barWidth,
                              barHeight));
  }
  QPainterPath unitPath;
  unitPath.addText(0, 0, face, QStringLiteral("W"));
  unitPath = fitted(unitPath, layout.unitTop, layout.unitHeight, width, centre);

  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawPath(numberPath);
  painter.drawPath(unitPath);
  return canvas;
}

}  // namespace corvane::qt
