/*
 * Draws a small fixed set of named symbols as painter paths and wraps images drawn by a caller's
 * handler. It renders either kind into a square pixmap or, for templates made only of fills, into
 * a symbolic SVG. Images draw into whatever frame is on top of the shared DrawingContext.
 * renderImage and renderSymbolicSvg push a y-down frame around drawInRect and pop it afterwards. A
 * drawn image pushes its own frame while its handler runs, so images nested in it land in its
 * coordinates. The SVG is made by replaying the drawing into a recording paint engine that keeps
 * only filled shapes and marks the record incomplete on anything else. Menu-bar fonts,
 * tabular-digit fonts and a palette-aware orange are derived from the application's font and
 * palette.
 */
#include "platform/qt/QtGraphics.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPolygonF>
#include <QScreen>
#include <QStringList>
#include <QTransform>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

namespace corvane::qt {

namespace {

// Every shape is drawn in a box of its own proportions, in units of the point size, y down.
struct Shape {
  // Width and height of the box are in units of the point size, so size() multiplies them by it.
  double width;
  double height;
  // Fills the box (0,0)-(width,height).
  QPainterPath (*path)(double level);
  // Passed to path; only the battery uses it, as a charge from 0 to 1.
  double level;
};

QPainterPath batteryPath(double level) {
  // Body, cap on the right, and a fill whose width shows the charge.
  constexpr double kWidth = 1.5;
  constexpr double kHeight = 0.78;
  constexpr double kCap = 0.1;
  // kLine is the outline's thickness and kGap the space between the outline and the charge fill.
  constexpr double kLine = 0.085;
  constexpr double kGap = 0.07;
  // Here 1.5 - 0.1 - 0.03 = 1.37, which leaves a 0.03 gap between the body and the cap.
  const double bodyWidth = kWidth - kCap - 0.03;
  QPainterPath path;
  // With the odd-even rule the inner rectangle cuts a hole in the outer one, leaving an outline
  // kLine thick.
  path.setFillRule(Qt::OddEvenFill);
  path.addRoundedRect(QRectF(0, 0, bodyWidth, kHeight), 0.2, 0.2);
  path.addRoundedRect(QRectF(kLine, kLine, bodyWidth - 2 * kLine, kHeight - 2 * kLine), 0.13, 0.13);
  QPainterPath cap;
  // The cap spans the middle of the height, from 0.32 to 0.68 of it.
  cap.addRoundedRect(QRectF(kWidth - kCap, kHeight * 0.32, kCap, kHeight * 0.36), 0.04, 0.04);
  path = path.united(cap);
  // At level 0 the battery is drawn empty, with no fill.
  if (level > 0) {
    // The inner width is 1.37 - 2 × 0.155 = 1.06, so at level 0.5 the fill is 0.53 wide.
    const double inner = bodyWidth - 2 * (kLine + kGap);
    QPainterPath fill;
    fill.addRoundedRect(
        QRectF(kLine + kGap, kLine + kGap, inner * level, kHeight - 2 * (kLine + kGap)), 0.06,
        0.06);
    path = path.united(fill);
  }
  return path;
}

QPainterPath boltPath(double /*level*/) {
  constexpr double kWidth = 0.66;
  // The points lie in a unit square, and x is scaled by kWidth to the 0.66-wide box given in
  // kShapes.
  const std::array<QPointF, 7> unit{
      {{0.42, 0.0}, {1.0, 0.0}, {0.66, 0.40}, {1.0, 0.40}, {0.18, 1.0}, {0.38, 0.56}, {0.0, 0.56}}};
  QPolygonF polygon;
  for (const QPointF& point : unit) {
    polygon << QPointF(point.x() * kWidth, point.y());
  }
  QPainterPath path;
  path.addPolygon(polygon);
  path.closeSubpath();
  return path;
}

QPainterPath plugPath(double /*level*/) {
  // Two prongs, the body, its taper and the cord, in a box 0.8 wide and 1 high.
  QPainterPath path;
  path.addRoundedRect(QRectF(0.17, 0.0, 0.12, 0.3), 0.05, 0.05);
  path.addRoundedRect(QRectF(0.51, 0.0, 0.12, 0.3), 0.05, 0.05);
  QPainterPath body;
  body.addRoundedRect(QRectF(0.02, 0.24, 0.76, 0.36), 0.08, 0.08);
  QPolygonF taper;
  taper << QPointF(0.12, 0.58) << QPointF(0.68, 0.58) << QPointF(0.5, 0.78) << QPointF(0.3, 0.78);
  body.addPolygon(taper);
  body.addRect(QRectF(0.33, 0.76, 0.14, 0.24));
  // simplified merges the overlapping body, taper and cord into a single outline before it is
  // joined with the prongs.
  return path.united(body.simplified());
}

struct NamedShape {
  std::string_view name;
  Shape shape;
};

// The box sizes here must match those the path functions draw in. makeSymbolImage matches names
// exactly.
constexpr std::array<NamedShape, 7> kShapes{{
    {"battery.0percent", {1.5, 0.78, batteryPath, 0.0}},
    {"battery.25percent", {1.5, 0.78, batteryPath, 0.25}},
    {"battery.50percent", {1.5, 0.78, batteryPath, 0.5}},
    {"battery.75percent", {1.5, 0.78, batteryPath, 0.75}},
    {"battery.100percent", {1.5, 0.78, batteryPath, 1.0}},
    {"bolt.fill", {0.66, 1.0, boltPath, 0}},
    {"powerplug.fill", {0.8, 1.0, plugPath, 0}},
}};

// Maps a y-down drawing of `box` onto `rect` of the drawing in progress.
QTransform placing(QSizeF box, const appkit::Rect& rect, bool isFlipped) {
  // Each axis scales on its own, so a rect of other proportions stretches the drawing.
  const double scaleX = rect.size.width / box.width();
  const double scaleY = rect.size.height / box.height();
  if (isFlipped) {
    return QTransform(scaleX, 0, 0, scaleY, rect.origin.x, rect.origin.y);
  }
  // For a y-up frame, y is mirrored and moved to the rect's top. For a box of height 1 in a rect
  // at y 10 of height 20, box y 0 maps to 30 and box y 1 maps to 10.
  return QTransform(scaleX, 0, 0, -scaleY, rect.origin.x, rect.origin.y + rect.size.height);
}

class SymbolImage final : public appkit::Image {
 public:
  SymbolImage(const Shape& drawing, double size, std::shared_ptr<DrawingContext> drawingContext)
      : shape(drawing), pointSize(size), context(std::move(drawingContext)) {}

  [[nodiscard]] appkit::Size size() const override {
    // For example, the battery at a point size of 10 is 15 × 7.8.
    return {shape.width * pointSize, shape.height * pointSize};
  }

  [[nodiscard]] std::shared_ptr<appkit::Image> withSymbolConfiguration(
      const appkit::SymbolConfiguration& configuration) const override {
    // Only the point size is read from the configuration, and zero or less means the default. The
    // template flag is carried over.
    auto copy = std::make_shared<SymbolImage>(
        shape, configuration.pointSize > 0 ? configuration.pointSize : kDefaultSymbolPointSize,
        context);
    copy->isTemplateImage = isTemplateImage;
    return copy;
  }

  void drawInRect(appkit::Rect rect) const override {
    const DrawingContext::Frame* frame = context->current();
    // With no frame pushed there is no painter, so nothing is drawn.
    if (frame == nullptr) {
      return;
    }
    QPainter& painter = *frame->painter;
    painter.save();
    // Passing true combines this transform with the painter's current one instead of replacing it.
    painter.setTransform(placing({shape.width, shape.height}, rect, frame->isFlipped), true);
    painter.setPen(Qt::NoPen);
    // Always painted black; renderImage recolours template images afterwards.
    painter.setBrush(QColor(Qt::black));
    painter.drawPath(shape.path(shape.level));
    painter.restore();
  }

  [[nodiscard]] bool isTemplate() const override { return isTemplateImage; }
  void setTemplate(bool isTemplate) override { isTemplateImage = isTemplate; }

  [[nodiscard]] DrawingContext& drawingContext() const { return *context; }

 private:
  Shape shape;
  double pointSize;
  std::shared_ptr<DrawingContext> context;
  // Symbols are templates from the start.
  bool isTemplateImage = true;
};

class DrawnImage final : public appkit::Image {
 public:
  DrawnImage(appkit::Size size, bool isDrawnFlipped, appkit::DrawingHandler drawing,
             std::shared_ptr<DrawingContext> drawingContext)
      : drawnSize(size),
        isFlipped(isDrawnFlipped),
        handler(std::move(drawing)),
        context(std::move(drawingContext)) {}

  [[nodiscard]] appkit::Size size() const override { return drawnSize; }
  [[nodiscard]] std::shared_ptr<appkit::Image> withSymbolConfiguration(
      const appkit::SymbolConfiguration& /*configuration*/) const override {
    // Drawn images cannot be reconfigured, so the result is null.
    return nullptr;
  }

  void drawInRect(appkit::Rect rect) const override {
    const DrawingContext::Frame* frame = context->current();
    // A zero or negative size is skipped because placing would divide by it.
    if (frame == nullptr || drawnSize.width <= 0 || drawnSize.height <= 0) {
      return;
    }
    QPainter& painter = *frame->painter;
    painter.save();
    // The handler's drawing is y-up unless the image is flipped; place it the right way up.
    QTransform transform = placing({drawnSize.width, drawnSize.height}, rect, frame->isFlipped);
    if (!isFlipped) {
      // The y-flip within the image's own height is applied first, so the handler's y 0 ends up at
      // the bottom of rect on a frame of either kind.
      transform = QTransform(1, 0, 0, -1, 0, drawnSize.height) * transform;
    }
    painter.setTransform(transform, true);
    // While the handler runs, images it draws paint through this painter in the handler's
    // coordinates. The pop restores the outer frame. The handler's result is ignored.
    context->push({&painter, isFlipped});
    (void)handler(appkit::Rect{{0, 0}, drawnSize});
    context->pop();
    painter.restore();
  }

  [[nodiscard]] bool isTemplate() const override { return isTemplateImage; }
  void setTemplate(bool isTemplate) override { isTemplateImage = isTemplate; }

  [[nodiscard]] DrawingContext& drawingContext() const { return *context; }

 private:
  appkit::Size drawnSize;
  bool isFlipped;
  appkit::DrawingHandler handler;
  std::shared_ptr<DrawingContext> context;
  bool isTemplateImage = false;
};

DrawingContext* contextOf(const appkit::Image& image) {
  // Only images made in this file carry a context; for any other image the result is null.
  if (const auto* drawn = dynamic_cast<const DrawnImage*>(&image)) {
    return &drawn->drawingContext();
  }
  if (const auto* symbol = dynamic_cast<const SymbolImage*>(&image)) {
    return &symbol->drawingContext();
  }
  return nullptr;
}

// True only when the digits 1 to 9 each have the same advance as 0.
bool hasTabularDigits(const QFont& font) {
  const QFontMetricsF metrics(font);
  const double zero = metrics.horizontalAdvance(QLatin1Char('0'));
  for (char digit = '1'; digit <= '9'; ++digit) {
    if (metrics.horizontalAdvance(QLatin1Char(digit)) != zero) {
      return false;
    }
  }
  return true;
}

// A font the desktop sets in pixels has no point size of its own: the points it comes to on the
// primary screen, at the resolution the application lays text out at.
double pointSizeOf(const QFont& font) {
  // For example, 16 pixels at 96 dots per inch come to 16 × 72 / 96 = 12 points. 96 is used when
  // there is no primary screen.
  if (font.pointSizeF() > 0) {
    return font.pointSizeF();
  }
  constexpr double kPointsPerInch = 72;
  constexpr double kFallbackDotsPerInch = 96;
  const QScreen* screen = QGuiApplication::primaryScreen();
  const double dotsPerInch =
      screen != nullptr ? screen->logicalDotsPerInchY() : kFallbackDotsPerInch;
  return font.pixelSize() * kPointsPerInch / dotsPerInch;
}

// Where renderImage draws an image of `size`: scaled to fit the square and centred.
appkit::Rect placeInSquare(appkit::Size size, int pixels) {
  // For example, a 15 × 7.8 image in 16 pixels scales by min(1.067, 2.05) = 1.067 to 16 × 8.32,
  // and its origin is (0, 3.84).
  const double scale = std::min(pixels / size.width, pixels / size.height);
  const appkit::Size drawn{size.width * scale, size.height * scale};
  return {{(pixels - drawn.width) / 2, (pixels - drawn.height) / 2}, drawn};
}

// Keeps the filled shapes a drawing paints, in the device's coordinates; anything else it
// paints makes the record incomplete.
class ShapeRecorder final : public QPaintEngine {
 public:
  ShapeRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}

  bool begin(QPaintDevice* /*device*/) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState& changed) override {
    const DirtyFlags flags = changed.state();
    if ((flags & DirtyTransform) != 0) {
      transform = changed.transform();
    }
    if ((flags & DirtyBrush) != 0) {
      brush = changed.brush();
    }
    if ((flags & DirtyPen) != 0) {
      isPenDrawn = changed.pen().style() != Qt::NoPen;
    }
    // An SVG fill cannot carry the clip, so any clip operation other than NoClip makes the record
    // incomplete.
    if ((flags & (DirtyClipPath | DirtyClipRegion)) != 0 && changed.clipOperation() != Qt::NoClip) {
      isComplete = false;
    }
  }
  void drawPath(const QPainterPath& path) override {
    // A pen means a stroked outline, which the recorded fills cannot express.
    if (isPenDrawn) {
      isComplete = false;
    }
    // Only brushed paths are kept, mapped through the current transform into device pixels.
    if (brush.style() != Qt::NoBrush) {
      shapes.push_back(transform.map(path));
    }
  }
  void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
    QPainterPath path;
    path.setFillRule(mode == OddEvenMode ? Qt::OddEvenFill : Qt::WindingFill);
    // Polygons and rects are turned into paths and sent through drawPath, so the pen and brush
    // checks apply to them too.
    path.addPolygon(QPolygonF(QList<QPointF>(points, points + count)));
    path.closeSubpath();
    drawPath(path);
  }
  void drawRects(const QRectF* rects, int count) override {
    QPainterPath path;
    for (int index = 0; index < count; ++index) {
      path.addRect(rects[index]);
    }
    drawPath(path);
  }
  void drawPixmap(const QRectF& /*r*/, const QPixmap& /*pm*/, const QRectF& /*sr*/) override {
    // Pixmaps, text and images cannot become fills, so each of them marks the record incomplete.
    isComplete = false;
  }
  void drawTextItem(const QPointF& /*p*/, const QTextItem& /*textItem*/) override {
    isComplete = false;
  }
  void drawImage(const QRectF& /*r*/, const QImage& /*pm*/, const QRectF& /*sr*/,
                 Qt::ImageConversionFlags /*flags*/) override {
    isComplete = false;
  }
  [[nodiscard]] Type type() const override { return QPaintEngine::User; }

  std::vector<QPainterPath> shapes;
  bool isComplete = true;

 private:
  QTransform transform;
  QBrush brush;
  bool isPenDrawn = false;
};

class RecordingDevice final : public QPaintDevice {
 public:
  explicit RecordingDevice(int pixels) : side(pixels) {}
  // The recorder is mutable, so this const override can hand it to QPainter.
  [[nodiscard]] QPaintEngine* paintEngine() const override { return &recorder; }
  [[nodiscard]] ShapeRecorder& record() const { return recorder; }

 protected:
  [[nodiscard]] int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
      case PdmHeight:
        return side;
      case PdmDepth:
        return 32;
      case PdmNumColors:
        return INT_MAX;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        // 96 dots per inch with a ratio of 1 matches the flipped, pixel-unit frame the renderers
        // push.
        return 96;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(devicePixelRatioFScale());
      case PdmWidthMM:
      case PdmHeightMM:
        // Millimetres at 96 dots per inch, side × 25.4 / 96, in integers: 24 pixels give 6096 /
        // 960 = 6.
        return side * 254 / 960;
    }
    return 0;
  }

 private:
  int side;
  mutable ShapeRecorder recorder;
};

QString svgNumber(double value) {
  // Three decimals, then trailing zeros and the dot are trimmed: 1.500 becomes 1.5, 2.000 becomes
  // 2, and -0.000 becomes -0 and then 0.
  QString text = QString::number(value, 'f', 3);
  while (text.contains(QLatin1Char('.')) &&
         (text.endsWith(QLatin1Char('0')) || text.endsWith(QLatin1Char('.')))) {
    text.chop(1);
  }
  return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// The outline as SVG path data; every subpath is closed by the fill.
QString svgPathData(const QPainterPath& path) {
  QStringList parts;
  const auto point = [](double x, double y) {
    return svgNumber(x) + QLatin1Char(' ') + svgNumber(y);
  };
  for (int index = 0; index < path.elementCount(); ++index) {
    const QPainterPath::Element element = path.elementAt(index);
    switch (element.type) {
      case QPainterPath::MoveToElement:
        parts.append(QStringLiteral("M") + point(element.x, element.y));
        break;
      case QPainterPath::LineToElement:
        parts.append(QStringLiteral("L") + point(element.x, element.y));
        break;
      case QPainterPath::CurveToElement:
        // QPainterPath stores a cubic as a CurveToElement followed by two CurveToDataElements. One
        // C command takes all three points and the two data elements are skipped. A curve cut
        // short by the path's end is dropped.
        if (index + 2 < path.elementCount()) {
          const QPainterPath::Element second = path.elementAt(index + 1);
          const QPainterPath::Element end = path.elementAt(index + 2);
          parts.append(QStringLiteral("C") + point(element.x, element.y) + QLatin1Char(' ') +
                       point(second.x, second.y) + QLatin1Char(' ') + point(end.x, end.y));
          index += 2;
        }
        break;
      case QPainterPath::CurveToDataElement:
        break;
    }
  }
  return parts.join(QLatin1Char(' '));
}

}  // namespace

std::shared_ptr<appkit::Image> makeSymbolImage(std::string_view name,
                                               std::shared_ptr<DrawingContext> context) {
  // A linear search over the table; a name that is not in it gives null.
  for (const NamedShape& named : kShapes) {
    if (named.name == name) {
      return std::make_shared<SymbolImage>(named.shape, kDefaultSymbolPointSize,
                                           std::move(context));
    }
  }
  return nullptr;
}

std::shared_ptr<appkit::Image> makeDrawnImage(appkit::Size size, bool isFlipped,
                                              appkit::DrawingHandler handler,
                                              std::shared_ptr<DrawingContext> context) {
  return std::make_shared<DrawnImage>(size, isFlipped, std::move(handler), std::move(context));
}

QImage renderImage(const appkit::Image& image, int pixels, const QColor& color) {
  // A transparent square canvas; an image with no area leaves it empty.
  QImage canvas(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  const appkit::Size size = image.size();
  if (size.width <= 0 || size.height <= 0) {
    return canvas;
  }
  const appkit::Rect target = placeInSquare(size, pixels);
  {
    // The painter lives in this scope so it ends before the canvas is returned.
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    DrawingContext local;
    DrawingContext* context = contextOf(image);
    if (context == nullptr) {
      // For an image with no context, a local one lets the push and pop still pair up.
      context = &local;
    }
    // The canvas is y-down: a flipped frame.
    context->push({&painter, true});
    image.drawInRect(target);
    context->pop();
    if (image.isTemplate()) {
      // SourceIn keeps the alpha already drawn and replaces its colour with color, which tints
      // template images in a single colour.
      painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
      painter.fillRect(canvas.rect(), color);
    }
  }
  return canvas;
}

QByteArray renderSymbolicSvg(const appkit::Image& image, int pixels) {
  const appkit::Size size = image.size();
  DrawingContext* context = contextOf(image);
  // The result is empty unless the image is a template made in this file and has a positive size.
  if (!image.isTemplate() || context == nullptr || size.width <= 0 || size.height <= 0) {
    return {};
  }
  RecordingDevice device(pixels);
  {
    QPainter painter(&device);
    context->push({&painter, true});
    image.drawInRect(placeInSquare(size, pixels));
    context->pop();
  }
  const ShapeRecorder& record = device.record();
  // The result is empty when the drawing painted anything but fills, or painted nothing.
  if (!record.isComplete || record.shapes.empty()) {
    return {};
  }
  const QString side = QString::number(pixels);
  // GTK draws a symbolic icon's shapes in the panel's foreground whatever their fill, and its
  // grey where nothing does; Plasma fills the class's currentColor with its scheme's text colour.
  QString svg = QStringLiteral(
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%1\" "
                    "viewBox=\"0 0 %1 %1\">\n"
                    "<style id=\"current-color-scheme\" type=\"text/css\">"
                    ".ColorScheme-Text { color:#bebebe; }</style>\n")
                    .arg(side);
  // One path element per recorded fill, each keeping its fill rule.
  for (const QPainterPath& shape : record.shapes) {
    svg += QStringLiteral(
               "<path class=\"ColorScheme-Text\" style=\"fill:currentColor;fill-opacity:1;"
               "stroke:none\" fill-rule=\"%1\" d=\"%2\"/>\n")
               .arg(shape.fillRule() == Qt::OddEvenFill ? QStringLiteral("evenodd")
                                                        : QStringLiteral("nonzero"),
                    svgPathData(shape));
  }
  svg += QStringLiteral("</svg>\n");
  return svg.toUtf8();
}

appkit::Font menuBarFont(double pointSize) {
  const QFont font = QApplication::font();
  // The family comes from the application's font; a positive point size is kept, otherwise the
  // font's own size is used.
  return appkit::Font{font.family().toStdString(), pointSize > 0 ? pointSize : pointSizeOf(font),
                      appkit::FontWeight::regular, false};
}

appkit::Font monospacedDigitSystemFont(double pointSize) {
  appkit::Font font = menuBarFont(pointSize);
  // Only the flag is set here; toQFont decides which face to use.
  font.isMonospacedDigits = true;
  return font;
}

QFont toQFont(const appkit::Font& font) {
  QFont face(QString::fromStdString(font.family));
  // A non-positive point size keeps the face's default size.
  if (font.pointSize > 0) {
    face.setPointSizeF(font.pointSize);
  }
  face.setWeight(QFont::Normal);
  // When the family's digits differ in width, the system fixed font is used instead. The weight is
  // always Normal, whatever the Font asks for.
  if (font.isMonospacedDigits && !hasTabularDigits(face)) {
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (font.pointSize > 0) {
      fixed.setPointSizeF(font.pointSize);
    }
    fixed.setWeight(QFont::Normal);
    return fixed;
  }
  return face;
}

appkit::Color systemOrangeColor() {
  const QPalette palette = QApplication::palette();
  // The palette counts as dark when the window colour's lightness is below one half, and then the
  // brighter orange is chosen.
  const bool isDark = palette.color(QPalette::Window).lightnessF() < 0.5;
  const QColor orange = isDark ? QColor(255, 159, 10) : QColor(201, 94, 0);
  return appkit::Color{orange.redF(), orange.greenF(), orange.blueF(), 1.0};
}

QColor toQColor(const appkit::Color& color) {
  return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                          static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

}  // namespace corvane::qt
