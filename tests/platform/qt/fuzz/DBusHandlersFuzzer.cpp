// libFuzzer target for the status item's and the exported menu's D-Bus methods: calls of any
// method name with arguments of any shape and value, sent over a real connection so that they
// arrive as a client's would, decoded from the wire with their signature. Every call must be
// answered, and the program must stay whole.
//
// Input: a byte choosing the object, a byte choosing the method, then argument values, each a
// type byte followed by its value, nested up to a few levels.

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServer>
#include <QDBusVariant>
#include <QElapsedTimer>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/qt/DBusCalls.h"
#include "platform/qt/DBusTypes.h"
#include "platform/qt/QtMenu.h"
#include "src/PowerPanel.h"
#include "tests/support/ExportedMenu.h"
#include "tests/support/FakeAppKit.h"
#include "tests/support/FuzzCheck.h"
#include "tests/support/OddDBusShapes.h"

namespace {

using namespace corvane;
using namespace corvane::qt;

using corvane::qt::testing::ExportedMenu;
using corvane::qt::testing::ExportedMenuSetup;
using corvane::qt::testing::OddEvent;
using corvane::qt::testing::WrappedId;
using corvane::testing::check;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data(data), size(size) {}
  [[nodiscard]] bool isEmpty() const { return offset >= size; }
  std::uint8_t byte() { return offset < size ? data[offset++] : 0; }
  template <typename T>
  T number() {
    T value{};
    std::array<std::uint8_t, sizeof(T)> raw{};
    for (auto& each : raw) {
      each = byte();
    }
    std::memcpy(&value, raw.data(), sizeof(T));
    return value;
  }
  QString text() {
    const std::size_t length = byte() % 24;
    QByteArray bytes;
    for (std::size_t index = 0; index < length && !isEmpty(); ++index) {
      bytes.append(static_cast<char>(byte()));
    }
    // Names a host would send, now and then.
    static const std::array<const char*, 8> words{"opened", "closed",  "clicked",  "hovered",
                                                  "label",  "visible", "vertical", ""};
    if (!bytes.isEmpty() && bytes.front() == '@') {
      return QString::fromLatin1(words[static_cast<std::size_t>(bytes.size()) % words.size()]);
    }
    return QString::fromUtf8(bytes);
  }

 private:
  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset = 0;
};

constexpr int kMaxDepth = 4;

QVariant variantValue(Bytes& bytes, int depth);

// Writes one value of a type the input picks.
void writeValue(QDBusArgument& argument, Bytes& bytes, int depth) {
  const int type = depth >= kMaxDepth ? bytes.byte() % 9 : bytes.byte() % 19;
  switch (type) {
    case 0:
      argument << bytes.number<int>();
      break;
    case 1:
      argument << bytes.number<uint>();
      break;
    case 2:
      argument << (bytes.byte() % 2 == 1);
      break;
    case 3:
      argument << bytes.text();
      break;
    case 4:
      argument << bytes.number<double>();
      break;
    case 5:
      argument << bytes.byte();
      break;
    case 6:
      argument << bytes.number<short>();
      break;
    case 7:
      argument << bytes.number<qlonglong>();
      break;
    case 8: {
      // Small ids, which the menu knows, and large ones.
      const int count = bytes.byte() % 6;
      QList<int> ids;
      for (int index = 0; index < count; ++index) {
        const std::uint8_t id = bytes.byte();
        ids.append(id < 200 ? id % 8 : 1000 + id % 8);
      }
      argument << ids;
      break;
    }
    case 9: {
      QStringList texts;
      const int count = bytes.byte() % 4;
      for (int index = 0; index < count; ++index) {
        texts.append(bytes.text());
      }
      argument << texts;
      break;
    }
    case 10:
      argument << QDBusVariant(variantValue(bytes, depth + 1));
      break;
    case 11: {
      argument.beginStructure();
      const int count = 1 + bytes.byte() % 4;
      for (int index = 0; index < count; ++index) {
        writeValue(argument, bytes, depth + 1);
      }
      argument.endStructure();
      break;
    }
    case 12: {
      QVariantMap map;
      const int count = bytes.byte() % 4;
      for (int index = 0; index < count; ++index) {
        map.insert(bytes.text(), variantValue(bytes, depth + 1));
      }
      argument << map;
      break;
    }
    case 13: {
      MenuEventList events;
      const int count = bytes.byte() % 4;
      for (int index = 0; index < count; ++index) {
        events.append({bytes.byte() % 8, bytes.text(), QDBusVariant(variantValue(bytes, depth + 1)),
                       bytes.number<uint>()});
      }
      argument << events;
      break;
    }
    case 14: {
      QList<WrappedId> ids;
      const int count = bytes.byte() % 4;
      for (int index = 0; index < count; ++index) {
        ids.append({bytes.byte() % 8});
      }
      argument << ids;
      break;
    }
    case 15: {
      QList<OddEvent> events;
      const int count = bytes.byte() % 3;
      for (int index = 0; index < count; ++index) {
        events.append({QDBusVariant(variantValue(bytes, depth + 1)), bytes.number<short>(),
                       bytes.text(), bytes.text()});
      }
      argument << events;
      break;
    }
    case 16: {
      QList<QList<int>> lists;
      const int count = bytes.byte() % 3;
      for (int index = 0; index < count; ++index) {
        lists.append(QList<int>{bytes.number<int>(), bytes.byte() % 8});
      }
      argument << lists;
      break;
    }
    case 17: {
      MenuItemPropertiesList items;
      const int count = bytes.byte() % 3;
      for (int index = 0; index < count; ++index) {
        items.append({bytes.byte() % 8, {{bytes.text(), variantValue(bytes, depth + 1)}}});
      }
      argument << items;
      break;
    }
    default:
      argument << QByteArray(reinterpret_cast<const char*>(&type), 1).repeated(bytes.byte() % 5);
      break;
  }
}

QVariant variantValue(Bytes& bytes, int depth) {
  QDBusArgument argument;
  writeValue(argument, bytes, depth);
  return QVariant::fromValue(argument);
}

// Fills the model as a refresh does, from a counter, so that rows and their number change.
class Delegate final : public appkit::MenuDelegate {
 public:
  Delegate(PowerModel& model, appkit::MenuItem& checkable) : model(model), checkable(checkable) {}
  void menuNeedsUpdate(appkit::Menu& /*menu*/) override {
    checkable.setState(++calls % 3 == 0 ? appkit::ControlState::on : appkit::ControlState::off);
  }
  void menuWillOpen(appkit::Menu& /*menu*/) override {
    PowerSample sample;
    sample.system = calls % 7 * 3.1;
    sample.batteryLevel = calls % 5 == 0 ? std::nullopt : std::optional<std::int64_t>(calls % 100);
    model.setSample(sample);
    model.setState(calls % 4 == 0 ? PowerState::noBattery() : PowerState::battery());
  }
  void menuDidClose(appkit::Menu& /*menu*/) override {}

 private:
  PowerModel& model;
  appkit::MenuItem& checkable;
  int calls = 0;
};

class Target final : public appkit::ActionTarget {
 public:
  void performAction(std::string_view /*action*/, appkit::MenuItem& /*sender*/) override {}
};

struct World {
  World() {
    // Shapes no host sends, so that arrays of them reach the methods too.
    corvane::qt::testing::registerOddDBusShapes();
    registerDBusTypes();

    server = std::make_unique<QDBusServer>(QStringLiteral("unix:tmpdir=/tmp"));
    check(server->isConnected());
    QObject::connect(server.get(), &QDBusServer::newConnection,
                     [this](const QDBusConnection& connection) { serve(connection); });
    client = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToPeer(server->address(), QStringLiteral("fuzz-client")));
    check(client->isConnected());
    QElapsedTimer waited;
    waited.start();
    while (!peer && waited.elapsed() < 10000) {
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    check(peer != nullptr);
  }

  void serve(const QDBusConnection& connection) {
    peer = std::make_unique<QDBusConnection>(connection);
    auto openAtLogin =
        std::make_shared<QtMenuItem>("Open at Login", "toggleOpenAtLogin", "", false);
    openAtLogin->setTarget(&target);
    delegate = std::make_unique<Delegate>(model, *openAtLogin);
    exported = std::make_unique<ExportedMenu>(
        *peer, application,
        ExportedMenuSetup{.panel = std::make_shared<PowerPanel>(model),
                          .delegate = delegate.get(),
                          .itemsBeforeQuit = {openAtLogin},
                          .itemCallbacks = {[] { return IconPixmapList{}; }, [](int, int) {}, {}},
                          // Every read an hour after the last: the read budget refills at once, so
                          // that every call reaches the decoding and the layout behind it.
                          .readClock = [now = std::chrono::steady_clock::time_point{}]() mutable {
                            now += std::chrono::hours(1);
                            return now;
                          }});
    check(exported->isRegistered());
  }

  std::unique_ptr<QDBusServer> server;
  std::unique_ptr<QDBusConnection> client;
  std::unique_ptr<QDBusConnection> peer;
  corvane::testing::FakeApplication application;
  PowerModel model;
  Target target;
  std::unique_ptr<Delegate> delegate;
  std::unique_ptr<ExportedMenu> exported;
};

World* world = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static int qtArgc = 3;
  static char name[] = "fuzzer";
  static char platformOption[] = "-platform";
  static char offscreen[] = "offscreen";
  static char* qtArgv[] = {name, platformOption, offscreen, nullptr};
  (void)argc;
  (void)argv;
  new QApplication(qtArgc, qtArgv);
  world = new World;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes bytes(data, size);
  static const std::array<const char*, 4> paths{kItemPath, kMenuPath, kItemPath, kMenuPath};
  static const std::array<const char*, 4> interfaces{
      "org.kde.StatusNotifierItem", "com.canonical.dbusmenu", "org.freedesktop.DBus.Properties",
      "org.freedesktop.DBus.Properties"};
  static const std::array<const char*, 20> methods{"Activate",
                                                   "ContextMenu",
                                                   "SecondaryActivate",
                                                   "Scroll",
                                                   "ProvideXdgActivationToken",
                                                   "GetLayout",
                                                   "GetGroupProperties",
                                                   "GetProperty",
                                                   "Event",
                                                   "EventGroup",
                                                   "AboutToShow",
                                                   "AboutToShowGroup",
                                                   "Get",
                                                   "GetAll",
                                                   "Set",
                                                   "Introspect",
                                                   "XAyatanaSecondaryActivate",
                                                   "",
                                                   "Bogus",
                                                   "GetLayout"};
  const std::size_t object = bytes.byte() % paths.size();
  const std::size_t method = bytes.byte() % methods.size();
  QDBusMessage call = QDBusMessage::createMethodCall(QString(), QString::fromLatin1(paths[object]),
                                                     QString::fromLatin1(interfaces[object]),
                                                     QString::fromLatin1(methods[method]));
  if (call.member().isEmpty()) {
    // A name of any method at all; Qt sends only well-formed ones.
    QString name = QStringLiteral("M");
    for (const QChar character : bytes.text()) {
      if (character.isLetterOrNumber() && character.unicode() < 128) {
        name.append(character);
      }
    }
    call = QDBusMessage::createMethodCall(QString(), QString::fromLatin1(paths[object]),
                                          QString::fromLatin1(interfaces[object]), name);
  }
  // A message's signature holds at most 255 characters; libdbus refuses to build a longer one
  // (and aborts), so no client can send it. Arguments stop where the next would pass that.
  constexpr qsizetype kLongestSignature = 255;
  QVariantList arguments;
  qsizetype signatureLength = 0;
  for (int index = 0; index < 6 && !bytes.isEmpty(); ++index) {
    QVariant argument = variantValue(bytes, 1);
    const qsizetype length = qvariant_cast<QDBusArgument>(argument).currentSignature().size();
    if (signatureLength + length > kLongestSignature) {
      break;
    }
    signatureLength += length;
    arguments.append(std::move(argument));
  }
  call.setArguments(arguments);

  QDBusPendingCallWatcher pending(world->client->asyncCall(call, 10000));
  bool isAnswered = false;
  QObject::connect(&pending, &QDBusPendingCallWatcher::finished, [&] { isAnswered = true; });
  while (!isAnswered) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  }
  const QDBusMessage reply = pending.reply();
  // A call that could not be sent (Qt refused to marshal it) is the only one left unanswered;
  // one that went out is answered, never left to time out.
  check(reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.NoReply"));
  check(world->client->isConnected() && world->peer->isConnected());
  // Whatever was queued runs before the next call.
  QCoreApplication::processEvents();
  return 0;
}
