/*
 * Builds the window that shows what an update check found. `resultWindow` returns a presenter
 * closure; each call closes the window shown before and builds a fresh, non-modal dialog with a
 * bold headline, a plain-text body, a link to the release page where there is a usable one, a
 * software-centre button where one applies, and an OK button. Every copy of the presenter shares
 * one `QPointer` through a `shared_ptr`, so all of them replace the same window. Only the headline
 * of a newer release goes through the given lookup; every other text goes straight through
 * `localizedString`.
 */
#include "platform/qt/housekeeping/FeedResultWindow.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QUrl>
#include <QVBoxLayout>

#include <memory>
#include <span>
#include <utility>

#include "platform/Foundation.h"

namespace corvane::qt {

// The `bool` that `openUrl` returns is dropped, so the caller never learns whether the address
// opened.
AddressOpener desktopAddressOpener() {
  return [](const std::string& address) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
  };
}

namespace {

// The headline of a newer release, with its version.
// xgettext:c-format
constexpr std::string_view kUpdateAvailable =
    foundation::localizableText("Corvane %s is available");

// A gentle reminder is shown without `raise` or `activateWindow`, so the window may come up behind
// others.
void showAs(QDialog* dialog, Reminder reminder) {
  if (reminder == Reminder::gentle) {
    // It waits to be noticed: the keyboard stays with whatever the user is typing into.
    dialog->setAttribute(Qt::WA_ShowWithoutActivating);
    dialog->show();
    return;
  }
  // Showing alone may leave the window behind others; raising and activating brings it in front
  // with the keyboard focus, as a user-initiated check expects.
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

}  // namespace

ResultPresenter resultWindow(std::string applicationName, AddressOpener openAddress) {
  return resultWindowForTesting(
      std::move(applicationName), std::move(openAddress),
      [](std::string_view english) { return foundation::localizedString(english); });
}

ResultPresenter resultWindowForTesting(std::string applicationName, AddressOpener openAddress,
                                       TextLookup lookUp) {
  // The `QPointer` becomes null once the dialog is deleted, so the check below sees only a window
  // that still exists.
  auto window = std::make_shared<QPointer<QDialog>>();
  return [window, applicationName = std::move(applicationName),
          openAddress = std::move(openAddress),
          lookUp = std::move(lookUp)](const CheckResult& result, Reminder reminder) {
    // A later result replaces the earlier window rather than stacking a second one beside it.
    if (*window) {
      (*window)->close();
      (*window)->deleteLater();
    }
    // The dialog has no parent; `WA_DeleteOnClose` makes closing it the end of its life.
    auto* dialog = new QDialog();
    dialog->setObjectName(QStringLiteral("updateResult"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QString::fromStdString(applicationName));
    auto* layout = new QVBoxLayout(dialog);
    auto* headline = new QLabel(dialog);
    headline->setObjectName(QStringLiteral("headline"));
    // Plain text keeps markup in the feed's titles and notes from being rendered.
    headline->setTextFormat(Qt::PlainText);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    layout->addWidget(headline);
    auto* body = new QLabel(dialog);
    body->setObjectName(QStringLiteral("body"));
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    layout->addWidget(body);

    switch (result.outcome) {
      case CheckResult::Outcome::updateAvailable: {
        // An `updateAvailable` result must carry a release; `evaluateFeed` sets the two together.
        const Release& release = *result.release;
        // A translation whose conversion doesn't fit the version shows the English headline
        // rather than a stray conversion or a missing version.
        const foundation::FormatValue version = release.displayVersion;
        headline->setText(QString::fromStdString(foundation::formattedTranslation(
            kUpdateAvailable, lookUp(kUpdateAvailable), std::span(&version, 1))));
        body->setText(QString::fromStdString(release.notes));
        const QUrl page(QString::fromStdString(release.pageAddress));
        // Only an http or https page becomes a link; a "file:" or "javascript:" address, or one
        // that does not parse, shows no link at all.
        if (page.isValid() && (page.scheme() == u"https" || page.scheme() == u"http")) {
          auto* link = new QLabel(dialog);
          link->setObjectName(QStringLiteral("link"));
          link->setTextFormat(Qt::RichText);
          // The link opens through Qt's own desktop handling, not through `openAddress`.
          link->setOpenExternalLinks(true);
          // Both the address and the label are HTML-escaped because this label is rich text; a
          // quote in the address cannot end the `href` attribute.
          link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                            .arg(page.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                 QString::fromStdString(foundation::localizedString("Release page"))
                                     .toHtmlEscaped()));
          layout->addWidget(link);
        }
        break;
      }
      case CheckResult::Outcome::upToDate:
        headline->setText(
            QString::fromStdString(foundation::localizedString("Corvane is up to date")));
        body->setVisible(false);
        break;
      case CheckResult::Outcome::failed:
        headline->setText(QString::fromStdString(
            foundation::localizedString("Corvane couldn\u2019t check for updates")));
        body->setText(QString::fromStdString(result.failureReason));
        break;
      case CheckResult::Outcome::updatedBySystem:
        headline->setText(QString::fromStdString(foundation::localizedString(
            "Corvane is updated together with the rest of the system.")));
        body->setVisible(false);
        break;
      case CheckResult::Outcome::noFeed:
        headline->setText(QString::fromStdString(foundation::localizedString(
            "Updates to this copy of Corvane come from where you got it.")));
        body->setVisible(false);
        break;
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // The button needs all three: a package's copy, a page to show, and an opener to show it with.
    if (result.outcome == CheckResult::Outcome::updatedBySystem && result.softwareCenterPage &&
        openAddress) {
      auto* open = new QPushButton(
          QString::fromStdString(foundation::localizedString("Open in Software Center")), dialog);
      open->setObjectName(QStringLiteral("softwareCenter"));
      QObject::connect(open, &QPushButton::clicked, dialog,
                       [dialog, openAddress, page = *result.softwareCenterPage] {
                         openAddress(page);
                         dialog->accept();
                       });
      buttons->addWidget(open);
    }
    auto* close =
        new QPushButton(QString::fromStdString(foundation::localizedString("OK")), dialog);
    // As the default button, OK answers the Enter key.
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    *window = dialog;
    // The dialog is remembered before it is shown, so the next result finds and replaces it.
    showAs(dialog, reminder);
  };
}

}  // namespace corvane::qt
