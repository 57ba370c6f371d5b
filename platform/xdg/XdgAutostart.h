#pragma once

// Open at Login on Linux: the application's entry in the XDG autostart folder, which session
// managers read at login. Main thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Foundation.h"
#include "platform/ServiceManagement.h"

namespace corvane::xdg {

// The Exec value of a desktop entry that runs `arguments` as they are: each argument quoted when
// it holds a reserved character, "\"", "`", "$" and "\\" escaped inside quotes, "%" doubled, then
// the whole escaped as a string value of a key file.
[[nodiscard]] std::string execValue(const std::vector<std::string>& arguments);
// The arguments an Exec value runs; empty when it is malformed (an unclosed quote, a field code
// other than "%%" or a bad escape).
[[nodiscard]] std::optional<std::vector<std::string>> parseExecValue(std::string_view value);

class XdgAutostart final : public servicemanagement::ServiceManagement,
                           public servicemanagement::AppService {
 public:
  // `autostartFolder`: $XDG_CONFIG_HOME/autostart (~/.config/autostart by default).
  // `identifier`: names the entry, "<identifier>.desktop" ("corvane.desktop" without one).
  // `executablePath`: the program the entry starts, which makes an entry this copy's own.
  // `applicationName`: the entry's Name. `homeFolder`: the user's home; an entry that is a link
  // is written through only to the user's own file in it.
  XdgAutostart(std::string autostartFolder, const std::optional<std::string>& identifier,
               std::string executablePath, std::string applicationName, std::string homeFolder);

  [[nodiscard]] servicemanagement::AppService& mainAppService() override { return *this; }

  // enabled: the entry exists, starts this executable (named by its path or by another path to
  // the same file, such as a link on the search path) and is neither hidden nor switched off
  // (Hidden=true, X-GNOME-Autostart-enabled=false). requiresApproval: there is such an entry but
  // it is switched off, or it starts another copy of the application, or it is no entry at all
  // (not a regular file, or larger than any entry). notFound: no entry, and the autostart folder
  // can't be written, so one could not be made. notRegistered otherwise.
  [[nodiscard]] servicemanagement::AppServiceStatus status() override;
  // Writes this copy's entry atomically (in place where the entry has more than one name), our
  // keys set and every other line of an entry of that name kept; an
  // entry that is a link is written through to its target when that is the user's own file at
  // home, and refused (EPERM) when the link leads anywhere else. An executable that no entry
  // can name is refused (EINVAL): one whose path holds "=", a control character other than a
  // tab or a line break, or is not UTF-8.
  [[nodiscard]] std::optional<foundation::Error> registerService() override;
  // Removes the entry; an entry that is not there already is success.
  [[nodiscard]] std::optional<foundation::Error> unregisterService() override;

  [[nodiscard]] const std::string& entryPathForTesting() const { return path; }
  // The entry's text as register writes it where there is none.
  [[nodiscard]] std::string entryText() const;
  // `existing` with our keys at the start of its "[Desktop Entry]" group (made the first group
  // where it has none) in entryText's order, and every other line as it was, "Hidden" switched
  // to false.
  [[nodiscard]] std::string entryTextKeeping(std::string_view existing) const;

 private:
  std::string folder;
  std::string path;
  std::string executable;
  std::string name;
  std::string home;
};

// The keys of an autostart entry's "[Desktop Entry]" group that tell whose it is and whether it
// is on; localised keys and other groups are passed over, a later key replaces an earlier one.
struct AutostartEntryKeys {
  std::optional<std::string> exec;
  std::optional<std::string> hidden;
  std::optional<std::string> autostartEnabled;
  friend bool operator==(const AutostartEntryKeys&, const AutostartEntryKeys&) = default;
};
[[nodiscard]] AutostartEntryKeys parseAutostartEntry(std::string_view text);

}  // namespace corvane::xdg
