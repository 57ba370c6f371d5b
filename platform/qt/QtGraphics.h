#pragma once

// Images, symbols, fonts and colours of the AppKit seam on Qt. The seven symbols the status item
// uses are our own vector drawings, one colour each (template images): their alpha is the shape,
// whoever shows them picks the colour. Main thread only.

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>

#include <memory>
#include <string_view>
#include <vector>

#include "platform/AppKit.h"

class QPainter;

namespace corvane::qt {

// The drawing in progress, where Image::drawInRect draws. Shared by the images of one backend;
// empty outside a rendering.
class DrawingContext {
 public:
  struct Frame {
    QPainter* painter;
    bool isFlipped;
  };
  [[nodiscard]] const Frame* current() const { return frames.empty() ? nullptr : &frames.back(); }
  void push(Frame frame) { frames.push_back(frame); }
  void pop() { frames.pop_back(); }

 private:
  std::vector<Frame> frames;
};

// The size a symbol draws at when its configuration gives none, in points.
inline constexpr double kDefaultSymbolPointSize = 13;

// The symbol of that name at its default configuration; null for a name we do not draw.
[[nodiscard]] std::shared_ptr<appkit::Image> makeSymbolImage(
    std::string_view name, std::shared_ptr<DrawingContext> context);

// An image whose content `handler` draws at each rendering.
[[nodiscard]] std::shared_ptr<appkit::Image> makeDrawnImage(
    appkit::Size size, bool isFlipped, appkit::DrawingHandler handler,
    std::shared_ptr<DrawingContext> context);

// `image` drawn into a transparent square of `pixels` × `pixels`, scaled to fit and centred. A
// template image comes out in `color` (its alpha kept); another image in its own colours. Only
// images made by this backend draw; others give a transparent square.
[[nodiscard]] QImage renderImage(const appkit::Image& image, int pixels, const QColor& color);

// `image`, a template image, as a symbolic icon of `pixels` × `pixels`, placed as renderImage
// places it: an SVG document whose shapes carry the colour the desktop gives them, GTK's symbolic
// icons' grey overridden by the host's foreground, and Plasma's "ColorScheme-Text" class with
// `currentColor` for the colour scheme's text. Empty for an image that is not a template, or
// that draws anything other than filled shapes without a pen (pictures, text, outlines, clips).
[[nodiscard]] QByteArray renderSymbolicSvg(const appkit::Image& image, int pixels);

// The desktop's user-interface font at `pointSize` (0: its own size, in points even where the
// desktop sets it in pixels). Reads the application's font settings only: loads no face.
[[nodiscard]] appkit::Font menuBarFont(double pointSize);
// The same font at `pointSize`, asking for digits of one width. Loads no face.
[[nodiscard]] appkit::Font monospacedDigitSystemFont(double pointSize);
// The face `font` draws in: its family at its size; when it asks for digits of one width and that
// face draws them unevenly, the system's fixed-pitch face, whose digits always are even. Loads the
// font database and the face: only where something is drawn or measured in `font`.
[[nodiscard]] QFont toQFont(const appkit::Font& font);
// An orange that keeps its hue on the palette's background, as the panel's own orange does.
[[nodiscard]] appkit::Color systemOrangeColor();

[[nodiscard]] QColor toQColor(const appkit::Color& color);

}  // namespace corvane::qt
