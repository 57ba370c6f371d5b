// Corvane on an emulated MacBook: `corvane-simulated [SCRIPT]` plays SCRIPT (or a recording of
// the battery's registry entry), or without it a built-in minute of every state, over and over.

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <string>
#include <variant>

#include "apps/corvane-simulated/Simulation.h"
#include "apps/shell/DesktopShell.h"
#include "platform/sim/EmulatedMacBook.h"

namespace {

int refuse(const std::string& message) {
  std::fprintf(stderr, "corvane-simulated: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace corvane;
  // Qt takes its own options out of the command line here; what is left is ours.
  apps::DesktopShell shell(argc, argv);
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() > 2) {
    return refuse("usage: corvane-simulated [SCRIPT]");
  }

  std::string text(apps::builtInScript());
  std::string source = "built-in script";
  if (arguments.size() == 2) {
    QFile file(arguments.at(1));
    if (!file.open(QIODevice::ReadOnly)) {
      return refuse(arguments.at(1).toStdString() + ": " + file.errorString().toStdString());
    }
    text = file.readAll().toStdString();
    source = arguments.at(1).toStdString();
  }

  auto simulation = apps::readSimulation(text);
  if (const auto* error = std::get_if<sim::ScriptError>(&simulation)) {
    return refuse(source + ":" + std::to_string(error->line) + ": " + error->reason);
  }
  if (auto* recording = std::get_if<apps::Recording>(&simulation)) {
    sim::EmulatedMacBook macBook(sim::MacBookHardware{.hasBattery = true, .hasSmc = false});
    macBook.battery().replaceAll(std::move(recording->properties));
    return shell.run(macBook.iokit(), sim::EmulatedMacBook::words());
  }
  sim::EmulatedMacBook macBook;
  const auto player = std::make_shared<apps::ScriptPlayer>(
      std::move(std::get<std::vector<sim::ScriptStep>>(simulation)), macBook, shell.runLoop());
  player->start();
  return shell.run(macBook.iokit(), sim::EmulatedMacBook::words());
}
