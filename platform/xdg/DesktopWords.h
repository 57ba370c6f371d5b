#pragma once

// What a Linux desktop calls the computer and where it moves files by hand: a PC is no Mac, and
// its file manager has no one name.

#include <string>

#include "platform/Foundation.h"

namespace corvane::xdg {

[[nodiscard]] inline foundation::PlatformWords desktopWords() {
  return foundation::PlatformWords{
      .computer = std::string(foundation::localizableText("Computer")),
      .moveByHand = std::string(foundation::localizableText(
          "Drag Corvane to the Applications folder in your file manager, then open it from "
          "there.")),
  };
}

}  // namespace corvane::xdg
