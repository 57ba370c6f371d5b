#pragma once

// The user-interface operations the program relies on: the application object and its event
// loop, the status item and its button, menus and menu items, views, images, fonts and colours,
// alerts, the workspace and running applications. Standard types only; the backend is chosen by
// the build. Every operation and every callback runs on the main thread, one at a time, except
// where a comment says otherwise. Objects with identity are handed out as shared pointers and
// live as long as someone holds them; fonts and colours are values.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Foundation.h"

namespace corvane::appkit {

// Geometry in points (device-independent pixels), origin at the bottom left unless a drawing
// says it is flipped.
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(Point, Point) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(Size, Size) = default;
};

struct Rect {
  Point origin;
  Size size;
  friend bool operator==(Rect, Rect) = default;
};

// ---------------------------------------------------------------------------------------------
// Fonts and colours: values. A font is a request, not a loaded face: the backend picks the face the
// first time it draws or measures with it, so handing fonts out and comparing them loads nothing.
// Two fonts are equal when they ask for the same thing (family, size, weight, digits); such fonts
// draw the same glyphs at the same size. Two colours are equal when their components are.
// ---------------------------------------------------------------------------------------------

enum class FontWeight : std::uint8_t { regular };

struct Font {
  // The family as the desktop names it, which may be a generic name ("Sans Serif") that stands for
  // whichever face the desktop's font settings match to it; not the face drawn in.
  std::string family;
  double pointSize = 0;
  FontWeight weight = FontWeight::regular;
  // Every digit is to draw with the same advance: where the family's face does not draw them so,
  // the backend draws in a face that does. False asks nothing either way.
  bool isMonospacedDigits = false;
  friend bool operator==(const Font&, const Font&) = default;
};

// sRGB components in 0...1.
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  friend bool operator==(Color, Color) = default;
};

// ---------------------------------------------------------------------------------------------
// Images.
// ---------------------------------------------------------------------------------------------

struct SymbolConfiguration {
  double pointSize = 0;
  FontWeight weight = FontWeight::regular;
  friend bool operator==(SymbolConfiguration, SymbolConfiguration) = default;
};

class Image {
 public:
  virtual ~Image() = default;

  // The drawn size in points. For a configured symbol, the size it draws at that configuration.
  [[nodiscard]] virtual Size size() const = 0;

  // A copy of this symbol image drawn at `configuration`; null when this is not a symbol image.
  [[nodiscard]] virtual std::shared_ptr<Image> withSymbolConfiguration(
      const SymbolConfiguration& configuration) const = 0;

  // Draws the whole image scaled into `rect` of the drawing in progress. Only meaningful inside a
  // drawing handler (drawnImage); does nothing elsewhere.
  virtual void drawInRect(Rect rect) const = 0;

  // A template image is drawn in one colour: the tint of whatever shows it, else the text colour
  // of its surroundings. Only its alpha counts.
  [[nodiscard]] virtual bool isTemplate() const = 0;
  virtual void setTemplate(bool isTemplate) = 0;
};

// Draws an image's content into `rect` (the image's bounds); returns whether it drew. Called on
// the main thread each time the image is drawn, never during drawnImage itself.
using DrawingHandler = std::function<bool(Rect rect)>;

// ---------------------------------------------------------------------------------------------
// Views.
// ---------------------------------------------------------------------------------------------

class View {
 public:
  virtual ~View() = default;

  // The smallest size that shows the whole content, as it is at this call: every change made to
  // what the view shows before the call counts, with no event processed in between.
  [[nodiscard]] virtual Size fittingSize() const = 0;
  [[nodiscard]] virtual Rect frame() const = 0;
  virtual void setFrame(Rect frame) = 0;
};

// ---------------------------------------------------------------------------------------------
// Actions: an action is a selector name; a menu item sends it to its target, or, with none, up
// the responder chain, whose end is the application ("terminate:" quits).
// ---------------------------------------------------------------------------------------------

class MenuItem;

class ActionTarget {
 public:
  virtual ~ActionTarget() = default;
  // `action` is one of the target's own selector names; `sender` the item chosen.
  virtual void performAction(std::string_view action, MenuItem& sender) = 0;
};

// ---------------------------------------------------------------------------------------------
// Menus.
// ---------------------------------------------------------------------------------------------

enum class ControlState : std::int8_t { off = 0, on = 1 };

class MenuItem {
 public:
  virtual ~MenuItem() = default;

  [[nodiscard]] virtual bool isSeparatorItem() const = 0;
  [[nodiscard]] virtual std::string title() const = 0;
  // Empty: no action; the item can't be chosen.
  [[nodiscard]] virtual std::string action() const = 0;
  // One character that chooses the item together with the platform's command modifier (Ctrl on
  // Linux); empty for none.
  [[nodiscard]] virtual std::string keyEquivalent() const = 0;

  // Not owned; null sends the action up the responder chain. The target must outlive the item.
  [[nodiscard]] virtual ActionTarget* target() const = 0;
  virtual void setTarget(ActionTarget* target) = 0;

  // An item with a view shows the view in place of its title, at the view's frame size.
  [[nodiscard]] virtual std::shared_ptr<View> view() const = 0;
  virtual void setView(std::shared_ptr<View> view) = 0;

  // on shows a check mark.
  [[nodiscard]] virtual ControlState state() const = 0;
  virtual void setState(ControlState state) = 0;
};

class Menu;

// Not owned by the menu. Each call's argument is the menu concerned.
class MenuDelegate {
 public:
  virtual ~MenuDelegate() = default;
  // Before the menu is shown, and whenever something reads the closed menu to draw it later (a
  // panel reading an exported menu, which it may do many times a second with no opening after
  // it): the items are to show what an opening would show first. No opening need follow.
  virtual void menuNeedsUpdate(Menu& menu) = 0;
  // Once for each opening, however the opening is reported; never for a read alone.
  virtual void menuWillOpen(Menu& menu) = 0;
  // Once after each opening has ended.
  virtual void menuDidClose(Menu& menu) = 0;
};

class Menu {
 public:
  virtual ~Menu() = default;

  [[nodiscard]] virtual MenuDelegate* delegate() const = 0;
  // Not owned; must outlive the menu, or be replaced before it goes.
  virtual void setDelegate(MenuDelegate* delegate) = 0;

  // Items show in the order added.
  virtual void addItem(std::shared_ptr<MenuItem> item) = 0;
  [[nodiscard]] virtual std::vector<std::shared_ptr<MenuItem>> items() const = 0;

  // From the delegate's menuWillOpen to its menuDidClose: whether this opening puts the items'
  // views on screen. False where the menu is drawn by someone else from what its items show (a
  // panel drawing an exported menu), and for an opening that only keeps such a copy current.
  [[nodiscard]] virtual bool isShowingItemViews() const = 0;
};

// ---------------------------------------------------------------------------------------------
// The status item.
// ---------------------------------------------------------------------------------------------

// Where the button draws its image beside its title, in the reading direction.
enum class ImagePosition : std::uint8_t { noImage = 0, imageOnly = 1, imageLeading = 7 };

// Every property reads back what was last written, and starts empty (no image, empty title, no
// font, no tint, noImage position) except where the backend states otherwise.
class StatusBarButton {
 public:
  virtual ~StatusBarButton() = default;

  [[nodiscard]] virtual ImagePosition imagePosition() const = 0;
  virtual void setImagePosition(ImagePosition position) = 0;

  [[nodiscard]] virtual std::shared_ptr<Image> image() const = 0;
  virtual void setImage(std::shared_ptr<Image> image) = 0;

  [[nodiscard]] virtual std::string title() const = 0;
  virtual void setTitle(std::string title) = 0;

  [[nodiscard]] virtual std::optional<Font> font() const = 0;
  virtual void setFont(Font font) = 0;

  // With a tint, the template image and the title are drawn in it; with none, in the panel's own
  // text colour.
  [[nodiscard]] virtual std::optional<Color> contentTintColor() const = 0;
  virtual void setContentTintColor(std::optional<Color> color) = 0;
};

class StatusItem {
 public:
  virtual ~StatusItem() = default;

  // Null where the item has no button; then nothing of it can be shown but its menu.
  [[nodiscard]] virtual StatusBarButton* button() = 0;

  // A click on the item opens this menu; the item owns it from now on.
  virtual void setMenu(std::shared_ptr<Menu> menu) = 0;
  [[nodiscard]] virtual std::shared_ptr<Menu> menu() const = 0;
};

// The item's width follows its content.
inline constexpr double kVariableStatusItemLength = -1;

// ---------------------------------------------------------------------------------------------
// The application.
// ---------------------------------------------------------------------------------------------

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  // Once, from the event loop, after `run` has started it.
  virtual void applicationDidFinishLaunching() = 0;
};

enum class ActivationPolicy : std::int8_t { regular = 0, accessory = 1, prohibited = 2 };

class Application {
 public:
  virtual ~Application() = default;

  // Not owned; must outlive `run`.
  virtual void setDelegate(ApplicationDelegate* delegate) = 0;
  // accessory: no taskbar entry, no window of the application's own, and the application does
  // not end when its last window closes.
  virtual void setActivationPolicy(ActivationPolicy policy) = 0;
  // Runs the event loop; returns only when the application ends.
  virtual void run() = 0;
  // Ends the application: `run` returns once the callback in progress has returned.
  virtual void terminate() = 0;
  // Brings the application's windows and dialogs in front of other applications'.
  virtual void activate() = 0;
};

// ---------------------------------------------------------------------------------------------
// Alerts.
// ---------------------------------------------------------------------------------------------

// What runModal answers: the first added button 1000, the second 1001, and so on.
using ModalResponse = std::int64_t;
inline constexpr ModalResponse kAlertFirstButtonReturn = 1000;

class Alert {
 public:
  virtual ~Alert() = default;

  virtual void setMessageText(std::string text) = 0;
  virtual void setInformativeText(std::string text) = 0;
  // Buttons show in the order added; without any the alert shows one default button.
  virtual void addButtonWithTitle(std::string title) = 0;
  // The suppression checkbox exists even while hidden; hidden, it stays off.
  virtual void setShowsSuppressionButton(bool shows) = 0;
  [[nodiscard]] virtual ControlState suppressionButtonState() const = 0;
  // Shows the alert and waits for a button, running the event loop meanwhile.
  virtual ModalResponse runModal() = 0;
};

// ---------------------------------------------------------------------------------------------
// Workspace and running applications.
// ---------------------------------------------------------------------------------------------

class RunningApplication {
 public:
  virtual ~RunningApplication() = default;
  // Equal for two handles of the same process.
  [[nodiscard]] virtual std::int64_t processIdentifier() const = 0;
  // Asks it to quit; does not wait. False when the request could not be delivered.
  virtual bool terminate() = 0;
};

// The started application, or why it could not be started. Called once, on any thread.
using OpenApplicationCompletion = std::function<void(std::optional<foundation::Error> error)>;

class Workspace {
 public:
  virtual ~Workspace() = default;

  // Starts the application at `bundlePath`; a new instance even where one already runs, when
  // `createsNewApplicationInstance`.
  virtual void openApplication(const std::string& bundlePath, bool createsNewApplicationInstance,
                               OpenApplicationCompletion completion) = 0;

  // Every running application with this identifier, this process included.
  [[nodiscard]] virtual std::vector<std::shared_ptr<RunningApplication>> runningApplications(
      std::string_view bundleIdentifier) = 0;
  [[nodiscard]] virtual std::shared_ptr<RunningApplication> currentApplication() = 0;
};

// ---------------------------------------------------------------------------------------------
// The whole framework, as one backend gives it.
// ---------------------------------------------------------------------------------------------

class AppKit {
 public:
  virtual ~AppKit() = default;

  [[nodiscard]] virtual Application& sharedApplication() = 0;
  [[nodiscard]] virtual Workspace& sharedWorkspace() = 0;

  // A new item in the system's status area; `length` kVariableStatusItemLength makes its width
  // follow its content.
  [[nodiscard]] virtual std::shared_ptr<StatusItem> statusItem(double length) = 0;

  [[nodiscard]] virtual std::shared_ptr<Menu> makeMenu() = 0;
  // `action` empty: none. `keyEquivalent` empty: none.
  [[nodiscard]] virtual std::shared_ptr<MenuItem> makeMenuItem(std::string title,
                                                               std::string action,
                                                               std::string keyEquivalent) = 0;
  [[nodiscard]] virtual std::shared_ptr<MenuItem> separatorItem() = 0;

  // The system symbol of that name at its default configuration; null for a name the system does
  // not know.
  [[nodiscard]] virtual std::shared_ptr<Image> systemSymbolImage(std::string_view name) = 0;
  // An image of `size` whose content `handler` draws whenever the image is drawn. `isFlipped`
  // puts the origin of the handler's drawing at the top left.
  [[nodiscard]] virtual std::shared_ptr<Image> drawnImage(Size size, bool isFlipped,
                                                          DrawingHandler handler) = 0;

  // The menu bar's font; `pointSize` 0 gives its default size. It asks nothing of its digits.
  // Loads no face.
  [[nodiscard]] virtual Font menuBarFont(double pointSize) = 0;
  // The system font, asking for every digit of one width. Loads no face.
  [[nodiscard]] virtual Font monospacedDigitSystemFont(double pointSize, FontWeight weight) = 0;
  [[nodiscard]] virtual Color systemOrangeColor() = 0;

  [[nodiscard]] virtual std::unique_ptr<Alert> makeAlert() = 0;
  // An alert whose message is the error's description, with one default button.
  [[nodiscard]] virtual std::unique_ptr<Alert> alertWithError(const foundation::Error& error) = 0;
};

}  // namespace corvane::appkit
