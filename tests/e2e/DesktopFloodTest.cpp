// corvane-simulated under a flood: another client on its session bus calls one of the item's or
// the menu's methods as fast as a busy client can, for a few seconds. The program must answer a
// panel within a second of the flood's end and give back the memory the flood took. Each case
// prints what it measured.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/DBusMenuExporter.h"
#include "platform/qt/DBusTypes.h"
#include "platform/qt/ReadBudget.h"
#include "tests/support/DesktopBus.h"
#include "tests/support/DesktopSession.h"

namespace corvane::qt {
namespace {

using testing::callAndWait;
using testing::processEventsUntil;

const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");

// The rate of the floods reported against the program: ten thousand calls a second. A busy
// client with a bounded queue keeps at most this many calls unanswered; a hostile one sends
// without waiting, and the backlog in front of the program is then whatever it cannot answer at
// that rate.
constexpr int kCallsPerSecond = 10000;
constexpr long kMaxUnanswered = 1000;
constexpr long kUnbounded = std::numeric_limits<long>::max();
constexpr int kFloodMilliseconds = 3000;
// The program's memory after a flood may exceed what it was before by this much: 2 MB, and 1 MB
// more because the allocator keeps some of what the flood's peak took (a thousand queued layout
// replies of about 2 KB each, measured 2.0 MB above before). AddressSanitizer holds freed memory
// back in its quarantine, so there the memory is printed, not held to it.
constexpr long kMemorySlackKiB = 3072;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kIsMemoryHeldBack = true;
#else
constexpr bool kIsMemoryHeldBack = false;
#endif

// A machine on battery that never changes: every refresh finds the same readings.
constexpr char kScript[] = R"(step 1 on battery
smc PDTR -
smc B0AV 12400
smc B0AC -820
battery "ExternalConnected" = No
battery "CurrentCapacity" = 62
step 600 the same from now on
)";

struct Flood {
  std::string name;
  QString path;
  QString interface;
  QString method;
  // The arguments of the n-th call.
  std::function<QVariantList(long)> arguments;
  // Calls the client leaves unanswered at most before it waits.
  long maxUnanswered = kMaxUnanswered;
};

void PrintTo(const Flood& flood, std::ostream* out) {
  *out << flood.name;
}

class DesktopFloodTest : public ::testing::TestWithParam<Flood> {
 protected:
  void SetUp() override {
    if (const std::string missing = session.startDisplay(); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
    ASSERT_EQ(session.startHost(), "");
    client = std::make_unique<QDBusConnection>(session.bus().connect(QStringLiteral("flooder")));
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ASSERT_EQ(session.startProgram(QStringLiteral(CORVANE_SIMULATED_EXECUTABLE),
                                   QStringLiteral("battery.script"), kScript),
              "");
  }

  void TearDown() override {
    client.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("flooder"));
  }

  // The program's resident memory in KiB, from the kernel.
  std::optional<long> residentKiB() const {
    QFile status(QStringLiteral("/proc/%1/status").arg(program.processId()));
    if (!status.open(QIODevice::ReadOnly)) {
      return std::nullopt;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
      if (line.startsWith("VmRSS:")) {
        return line.mid(6).trimmed().split(' ').value(0).toLong();
      }
    }
    return std::nullopt;
  }

  // A panel's read of the menu; its reply, or an error after `seconds`.
  QDBusMessage readLayout(int milliseconds) {
    QDBusMessage call = QDBusMessage::createMethodCall(session.service(), kMenuPath, kMenuInterface,
                                                       QStringLiteral("GetLayout"));
    call.setArguments({0, -1, QStringList()});
    QDBusPendingCallWatcher pending(session.host().asyncCall(call, milliseconds));
    bool isAnswered = false;
    QObject::connect(&pending, &QDBusPendingCallWatcher::finished, [&] { isAnswered = true; });
    processEventsUntil([&] { return isAnswered; }, milliseconds / 1000.0 + 1);
    return pending.reply();
  }

  // For what no message announces (memory): looks again every tenth of a second.
  static bool pollUntil(const std::function<bool()>& condition, double seconds) {
    QTimer tick;
    tick.start(100);
    return processEventsUntil(condition, seconds);
  }

  // The program's resident memory once what came before has had a second to settle: what the
  // memory after a flood is held to.
  std::optional<long> settledKiB() const {
    pollUntil([] { return false; }, 1);
    return residentKiB();
  }

  // The program's resident memory after a flood, read again for up to five seconds until it is
  // back within the slack of `before`.
  std::optional<long> kiBAfterFlood(long before) const {
    std::optional<long> after = residentKiB();
    pollUntil(
        [&] {
          after = residentKiB();
          return after && *after <= before + kMemorySlackKiB;
        },
        5);
    return after;
  }

  // The memory a flood took came back; only printed where freed memory is held back.
  static void expectMemoryGivenBack(long before, std::optional<long> after) {
    ASSERT_TRUE(after.has_value());
    if (!kIsMemoryHeldBack) {
      EXPECT_LE(*after, before + kMemorySlackKiB);
    }
  }

  struct PanelAnswer {
    QDBusMessage reply;
    qint64 milliseconds = 0;
  };

  // A panel's read, sent behind every call still unanswered, and how long its answer took.
  PanelAnswer readBehindTheFlood() {
    QElapsedTimer answer;
    answer.start();
    PanelAnswer result{.reply = readLayout(60000)};
    result.milliseconds = answer.elapsed();
    return result;
  }

  testing::DesktopSession session;
  QProcess& program = session.program();
  std::unique_ptr<QDBusConnection> client;
};

TEST_P(DesktopFloodTest, AnswersWithinASecondOfTheFloodsEndAndGivesBackItsMemory) {
  const Flood& flood = GetParam();
  QDBusMessage call =
      QDBusMessage::createMethodCall(session.service(), flood.path, flood.interface, flood.method);
  long sent = 0;
  long answered = 0;
  // Owns the calls still unanswered when the test ends.
  QObject calls;
  const auto send = [&] {
    call.setArguments(flood.arguments(sent++));
    auto* pending = new QDBusPendingCallWatcher(client->asyncCall(call, 120000), &calls);
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, [&answered, pending] {
      ++answered;
      pending->deleteLater();
    });
  };
  // Settled: the host has read the menu once, as panels do when the item registers, and the
  // method has run a few times, so that what its first call makes for good (a popup, caches)
  // counts as before.
  ASSERT_EQ(readLayout(5000).type(), QDBusMessage::ReplyMessage);
  while (sent < 100) {
    send();
  }
  ASSERT_TRUE(processEventsUntil([&] { return answered == sent; }, 30));
  const std::optional<long> before = settledKiB();
  ASSERT_TRUE(before.has_value());

  // Open loop, as a hostile client sends: calls go out at the rate whether or not answers come.
  sent = 0;
  answered = 0;
  QElapsedTimer clock;
  clock.start();
  QTimer pace;
  pace.start(1);
  while (clock.elapsed() < kFloodMilliseconds) {
    const long due = clock.elapsed() * kCallsPerSecond / 1000;
    while (sent < due && sent - answered < flood.maxUnanswered) {
      send();
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  // An even number of calls: a flood of openings and closings ends closed.
  if (sent % 2 == 1) {
    send();
  }
  const double seconds = static_cast<double>(clock.elapsed()) / 1000;
  pace.stop();

  // The read goes out behind every call of the flood.
  const PanelAnswer answer = readBehindTheFlood();
  ASSERT_EQ(program.state(), QProcess::Running) << "the program ended under the flood";

  const std::optional<long> after = kiBAfterFlood(*before);
  std::cout << "[ flood    ] " << flood.name << ": "
            << static_cast<long>(static_cast<double>(sent) / seconds) << " calls/s for " << seconds
            << " s; first answer after " << answer.milliseconds << " ms; memory " << *before
            << " KiB before, " << after.value_or(-1) << " KiB after\n";
  EXPECT_EQ(answer.reply.type(), QDBusMessage::ReplyMessage)
      << answer.reply.errorMessage().toStdString();
  EXPECT_LT(answer.milliseconds, 1000);
  expectMemoryGivenBack(*before, after);
  // The flood's own answers, so that its calls leave nothing behind in this process either.
  processEventsUntil([&] { return answered == sent; }, 30);
}

// The floods that need more than one call repeated: a group of clicks, many clients at once.
using DesktopFloodsOfOneKindTest = DesktopFloodTest;

// One call of the protocol's EventGroup holding ten thousand clicks on each of two items: the
// program answers it, acts once per item, and answers a panel within a second.
TEST_F(DesktopFloodsOfOneKindTest, OneGroupOfClicksActsOncePerItem) {
  registerDBusTypes();
  const QDBusMessage settled = readLayout(5000);
  ASSERT_EQ(settled.type(), QDBusMessage::ReplyMessage);
  const auto root = qdbus_cast<MenuLayoutItem>(settled.arguments().at(1));
  const auto idOf = [&](const QString& label) {
    for (const MenuLayoutItem& child : root.children) {
      if (child.properties.value(QStringLiteral("label")).toString() == label) {
        return child.id;
      }
    }
    return -1;
  };
  const int openAtLogin = idOf(QStringLiteral("Open at Login"));
  const int checkForUpdates = idOf(QString::fromUtf8("Check for Updates\u2026"));
  ASSERT_GT(openAtLogin, 0);
  ASSERT_GT(checkForUpdates, 0);
  const QDir autostart(session.homePath() + QStringLiteral("/config/autostart"));
  const auto entries = [&] {
    return autostart.entryList({QStringLiteral("*.desktop")}, QDir::Files).size();
  };
  const auto click = [&](int id) {
    QDBusMessage call = QDBusMessage::createMethodCall(session.service(), kMenuPath, kMenuInterface,
                                                       QStringLiteral("Event"));
    call.setArguments({id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0U});
    return callAndWait(*client, call).type() == QDBusMessage::ReplyMessage;
  };
  // Settled: Open at Login switched on and off once, so what its writing takes counts as before,
  // and Check for Updates chosen once. Its action (outside an Applications folder, the offer to
  // move there) shows a dialog, which stays up: the item does not act again while it does.
  ASSERT_TRUE(click(checkForUpdates));
  ASSERT_TRUE(click(openAtLogin));
  ASSERT_TRUE(processEventsUntil([&] { return entries() == 1; }, 10));
  ASSERT_EQ(readLayout(5000).type(), QDBusMessage::ReplyMessage);
  ASSERT_TRUE(click(openAtLogin));
  ASSERT_TRUE(processEventsUntil([&] { return entries() == 0; }, 10));
  const std::optional<long> before = settledKiB();
  ASSERT_TRUE(before.has_value());

  constexpr int kClicks = 10000;
  MenuEventList events;
  for (const int id : {checkForUpdates, openAtLogin}) {
    for (int index = 0; index < kClicks; ++index) {
      events.append({id, QStringLiteral("clicked"), QDBusVariant(0), 0});
    }
  }
  QDBusMessage group = QDBusMessage::createMethodCall(session.service(), kMenuPath, kMenuInterface,
                                                      QStringLiteral("EventGroup"));
  group.setArguments({QVariant::fromValue(events)});
  QElapsedTimer answer;
  answer.start();
  const QDBusMessage groupReply = callAndWait(*client, group);
  const QDBusMessage reply = readLayout(60000);
  const qint64 answerMilliseconds = answer.elapsed();
  ASSERT_EQ(program.state(), QProcess::Running) << "the program ended under the clicks";

  const std::optional<long> after = kiBAfterFlood(*before);
  std::cout << "[ flood    ] one group of " << events.size() << " clicks: answered after "
            << answerMilliseconds << " ms; memory " << *before << " KiB before, "
            << after.value_or(-1) << " KiB after\n";
  EXPECT_EQ(groupReply.type(), QDBusMessage::ReplyMessage);
  EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  EXPECT_LT(answerMilliseconds, 1000);
  // Switched on once: ten thousand switches would have ended where it started, off.
  EXPECT_EQ(entries(), 1);
  expectMemoryGivenBack(*before, after);
}

// Fifty clients read the whole menu six hundred times each, all at once: the bus's read budget
// holds for all of them together, and a panel is answered within a second of the flood's end.
TEST_F(DesktopFloodsOfOneKindTest, FiftyClientsReadingAtOnceShareOneBudget) {
  ASSERT_EQ(readLayout(5000).type(), QDBusMessage::ReplyMessage);
  const std::optional<long> before = settledKiB();
  ASSERT_TRUE(before.has_value());

  constexpr long kClients = 50;
  constexpr long kReadsEach = 600;
  std::vector<QString> names;
  QObject calls;
  long answered = 0;
  long served = 0;
  QElapsedTimer clock;
  clock.start();
  for (int index = 0; index < kClients; ++index) {
    names.push_back(QStringLiteral("reader-%1").arg(index));
    const QDBusConnection reader = session.bus().connect(names.back());
    ASSERT_TRUE(reader.isConnected());
    QDBusMessage call = QDBusMessage::createMethodCall(session.service(), kMenuPath, kMenuInterface,
                                                       QStringLiteral("GetLayout"));
    call.setArguments({0, -1, QStringList()});
    for (int read = 0; read < kReadsEach; ++read) {
      auto* pending = new QDBusPendingCallWatcher(reader.asyncCall(call, 120000), &calls);
      QObject::connect(pending, &QDBusPendingCallWatcher::finished, [&, pending] {
        ++answered;
        served += pending->isError() ? 0 : 1;
        pending->deleteLater();
      });
    }
  }
  ASSERT_TRUE(processEventsUntil([&] { return answered == kClients * kReadsEach; }, 120));
  const double seconds = static_cast<double>(clock.elapsed()) / 1000;

  const PanelAnswer answer = readBehindTheFlood();
  ASSERT_EQ(program.state(), QProcess::Running) << "the program ended under the reads";
  const std::optional<long> after = kiBAfterFlood(*before);
  std::cout << "[ flood    ] " << kClients << " clients x " << kReadsEach << " reads in " << seconds
            << " s: " << served << " served; first answer after " << answer.milliseconds
            << " ms; memory " << *before << " KiB before, " << after.value_or(-1) << " KiB after\n";
  for (const QString& name : names) {
    QDBusConnection::disconnectFromBus(name);
  }
  EXPECT_EQ(answer.reply.type(), QDBusMessage::ReplyMessage)
      << answer.reply.errorMessage().toStdString();
  EXPECT_LT(answer.milliseconds, 1000);
  // The bus's burst and what came back while the flood lasted, give or take a second.
  EXPECT_LE(served, static_cast<long>(ReadBudget::kBusReadBurst +
                                      ReadBudget::kBusReadsPerSecond * (seconds + 1)));
  expectMemoryGivenBack(*before, after);
}

INSTANTIATE_TEST_SUITE_P(
    EachMethod, DesktopFloodTest,
    ::testing::Values(
        Flood{"Activate", kItemPath, kItemInterface, QStringLiteral("Activate"),
              [](long) {
                return QVariantList{0, 24};
              }},
        Flood{"AboutToShowGroup", kMenuPath, kMenuInterface, QStringLiteral("AboutToShowGroup"),
              [](long) { return QVariantList{QVariant::fromValue(QList<int>{0})}; }},
        Flood{"GetLayout", kMenuPath, kMenuInterface, QStringLiteral("GetLayout"),
              [](long) {
                return QVariantList{0, -1, QStringList()};
              }},
        Flood{"GetLayoutUnbounded", kMenuPath, kMenuInterface, QStringLiteral("GetLayout"),
              [](long) {
                return QVariantList{0, -1, QStringList()};
              },
              kUnbounded},
        Flood{"GetGroupPropertiesUnbounded", kMenuPath, kMenuInterface,
              QStringLiteral("GetGroupProperties"),
              [](long) {
                return QVariantList{QVariant::fromValue(QList<int>{}), QStringList()};
              },
              kUnbounded},
        // A host that opens and closes the menu without end; it ends closed.
        Flood{"Event", kMenuPath, kMenuInterface, QStringLiteral("Event"),
              [](long index) {
                return QVariantList{
                    0, index % 2 == 0 ? QStringLiteral("opened") : QStringLiteral("closed"),
                    QVariant::fromValue(QDBusVariant(QString())), 0U};
              }},
        Flood{"Scroll", kItemPath, kItemInterface, QStringLiteral("Scroll"),
              [](long) {
                return QVariantList{1, QStringLiteral("vertical")};
              }}),
    [](const ::testing::TestParamInfo<Flood>& flood) { return flood.param.name; });

}  // namespace
}  // namespace corvane::qt

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
