#include "platform/qt/ReadBudget.h"

#include <gtest/gtest.h>

#include <chrono>

namespace corvane::qt {
namespace {

// Clients that come and go are remembered only while their budget is not full again, once more
// of them read than the budget keeps before it forgets.
TEST(ReadBudgetTest, ClientsWhoseBudgetIsFullAgainAreForgotten) {
  using namespace std::chrono_literals;
  std::chrono::steady_clock::time_point now{};
  ReadBudget budget([&] { return now; });
  const auto readOnce = [&](int client) {
    return budget.take(QStringLiteral(":1.%1").arg(client));
  };
  int client = 0;
  for (; client < static_cast<int>(ReadBudget::kKeptBeforePruning); ++client) {
    ASSERT_TRUE(readOnce(client));
  }
  // Nobody's budget is full yet: nobody is forgotten.
  now += 10ms;
  ASSERT_TRUE(readOnce(client++));
  EXPECT_EQ(budget.clientsRemembered(), ReadBudget::kKeptBeforePruning + 1);
  // A second later every budget is full again.
  now += 1s;
  ASSERT_TRUE(readOnce(client++));
  EXPECT_EQ(budget.clientsRemembered(), 1U);
}

}  // namespace
}  // namespace corvane::qt
