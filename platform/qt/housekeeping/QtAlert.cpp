#include "platform/qt/housekeeping/QtAlert.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <utility>

namespace corvane::qt {

struct QtAlert::State {
  std::string messageText;
  std::string informativeText;
  std::vector<std::string> buttons;
  bool showsSuppression = false;
  bool isSuppressionChecked = false;
  std::function<void(QDialog&)> onShown;
};

QtAlert::QtAlert() : state(std::make_unique<State>()) {}

QtAlert::~QtAlert() = default;

void QtAlert::setMessageText(std::string text) {
  state->messageText = std::move(text);
}

void QtAlert::setInformativeText(std::string text) {
  state->informativeText = std::move(text);
}

void QtAlert::addButtonWithTitle(std::string title) {
  state->buttons.push_back(std::move(title));
}

void QtAlert::setShowsSuppressionButton(bool shows) {
  state->showsSuppression = shows;
  if (!shows) {
    state->isSuppressionChecked = false;
  }
}

appkit::ControlState QtAlert::suppressionButtonState() const {
  return state->showsSuppression && state->isSuppressionChecked ? appkit::ControlState::on
                                                                : appkit::ControlState::off;
}

void QtAlert::setOnShownForTesting(std::function<void(QDialog&)> onShown) {
  state->onShown = std::move(onShown);
}

appkit::ModalResponse QtAlert::runModal() {
  std::vector<std::string> titles = state->buttons;
  if (titles.empty()) {
    titles.push_back(foundation::localizedString("OK"));
  }

  QDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(QApplication::applicationDisplayName());
  auto* layout = new QVBoxLayout(&dialog);
  // A window of one fixed size: tiling window managers, which tile any other parentless window
  // to fill the screen, float it at its own size.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  auto* message = new QLabel(QString::fromStdString(state->messageText), &dialog);
  message->setObjectName(QStringLiteral("messageText"));
  message->setWordWrap(true);
  QFont bold = message->font();
  bold.setBold(true);
  message->setFont(bold);
  layout->addWidget(message);

  auto* informative = new QLabel(QString::fromStdString(state->informativeText), &dialog);
  informative->setObjectName(QStringLiteral("informativeText"));
  informative->setWordWrap(true);
  informative->setVisible(!state->informativeText.empty());
  layout->addWidget(informative);

  auto* suppression = new QCheckBox(
      QString::fromStdString(foundation::localizedString("Do not show this message again")),
      &dialog);
  suppression->setObjectName(QStringLiteral("suppressionButton"));
  suppression->setVisible(state->showsSuppression);
  layout->addWidget(suppression);

  // The first button sits at the trailing end, where the eye ends and the default belongs.
  auto* buttonRow = new QHBoxLayout();
  buttonRow->addStretch(1);
  for (std::size_t index = titles.size(); index-- > 0;) {
    auto* button = new QPushButton(QString::fromStdString(titles[index]), &dialog);
    button->setObjectName(QStringLiteral("button%1").arg(index));
    button->setDefault(index == 0);
    button->setAutoDefault(index == 0);
    const auto response =
        static_cast<int>(appkit::kAlertFirstButtonReturn) + static_cast<int>(index);
    QObject::connect(button, &QPushButton::clicked, &dialog,
                     [&dialog, response] { dialog.done(response); });
    buttonRow->addWidget(button);
  }
  layout->addLayout(buttonRow);

  // A question to answer, not a window to keep: a title and a close button, no minimise or
  // maximise, in the middle of the screen where the window system lets a window say where.
  dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                        Qt::WindowCloseButtonHint);
  dialog.adjustSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr) {
    dialog.move(screen->availableGeometry().center() - dialog.rect().center());
  }

  if (state->onShown) {
    QMetaObject::invokeMethod(
        &dialog, [this, &dialog] { state->onShown(dialog); }, Qt::QueuedConnection);
  }
  const int result = dialog.exec();
  state->isSuppressionChecked = state->showsSuppression && suppression->isChecked();

  if (result >= appkit::kAlertFirstButtonReturn) {
    return result;
  }
  // Closed without a button: the answer that changes least, the last button.
  return appkit::kAlertFirstButtonReturn + static_cast<appkit::ModalResponse>(titles.size()) - 1;
}

std::unique_ptr<appkit::Alert> makeAlertWithError(const foundation::Error& error) {
  auto alert = std::make_unique<QtAlert>();
  alert->setMessageText(error.localizedDescription);
  return alert;
}

}  // namespace corvane::qt
