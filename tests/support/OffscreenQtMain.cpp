// The entry point of the Qt widget tests: GoogleTest with a QApplication on the offscreen
// platform, so that widgets render without a display and the same on every machine. A test file
// with a main of its own keeps it.

#include <gtest/gtest.h>

#include <QApplication>

#include <vector>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::vector<char*> arguments(argv, argv + argc);
  char platformOption[] = "-platform";
  char offscreen[] = "offscreen";
  arguments.push_back(platformOption);
  arguments.push_back(offscreen);
  int qtArgc = static_cast<int>(arguments.size());
  const QApplication application(qtArgc, arguments.data());
  return RUN_ALL_TESTS();
}
